# cmake -DCORE=<host/core folder> -P check_core_includes.cmake
# The portable core includes the C++ standard library and itself, nothing else: no platform
# header may creep in.
cmake_minimum_required(VERSION 3.25)
set(_standard
    algorithm any array atomic bit bitset cassert cctype cerrno charconv chrono cinttypes climits
    cmath compare concepts condition_variable cstddef cstdint cstdio cstdlib cstring ctime
    deque exception expected format functional future initializer_list iomanip ios iosfwd
    istream iterator limits list map memory mutex numeric optional ostream queue random ranges
    ratio regex set shared_mutex source_location span sstream stdexcept stop_token string
    string_view system_error thread tuple type_traits typeinfo unordered_map unordered_set
    utility variant vector)
file(GLOB_RECURSE _files "${CORE}/*.h" "${CORE}/*.cpp")
set(_bad "")
foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include")
    foreach(_line IN LISTS _includes)
        if(_line MATCHES "<([^>]+)>")
            if(NOT CMAKE_MATCH_1 IN_LIST _standard)
                list(APPEND _bad "${_file}: ${_line}")
            endif()
        elseif(_line MATCHES "\"([^\"]+)\"")
            if(NOT CMAKE_MATCH_1 MATCHES "^(host/core/|zelnory/product\\.h$)")
                list(APPEND _bad "${_file}: ${_line}")
            endif()
        endif()
    endforeach()
endforeach()
if(_bad)
    list(JOIN _bad "\n  " _text)
    message(FATAL_ERROR "host/core must include only the standard library and itself:\n  ${_text}")
endif()
list(LENGTH _files _count)
message(STATUS "host/core: ${_count} files include only the standard library and the core")
