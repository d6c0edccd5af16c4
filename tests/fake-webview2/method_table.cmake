# Writes the table of every interface and method our WebView2 declarations name, in
# declaration order, so that a scenario naming a method that does not exist is refused
# instead of silently never matching.
#   cmake -DHEADER=.../webview2_abi.h -DOUTPUT=.../method_table.inc -P method_table.cmake
file(READ ${HEADER} _text)
string(REGEX MATCHALL "struct [A-Za-z0-9_]+ : [A-Za-z0-9_]+ {|STDMETHODCALLTYPE[ \n]+[A-Za-z0-9_]+\\("
       _pieces "${_text}")
set(_rows "")
set(_interface "")
foreach(_piece IN LISTS _pieces)
    if(_piece MATCHES "^struct ([A-Za-z0-9_]+) : ([A-Za-z0-9_]+)")
        set(_interface ${CMAKE_MATCH_1})
        string(APPEND _rows "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", nullptr},\n")
    elseif(_piece MATCHES "STDMETHODCALLTYPE[ \n]+([A-Za-z0-9_]+)\\(")
        if(_interface STREQUAL "")
            message(FATAL_ERROR "a method before any interface in ${HEADER}")
        endif()
        string(APPEND _rows "    {\"${_interface}\", nullptr, \"${CMAKE_MATCH_1}\"},\n")
    endif()
endforeach()
# {owner, base, nullptr} opens an interface; {owner, nullptr, method} names a method of it.
set(_content "// Generated from ${HEADER} by method_table.cmake.\n${_rows}")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _content)
    file(WRITE ${OUTPUT} "${_content}")
endif()
