# zelnory_host_tool(<name> SOURCES <file>... [DEPENDS <file>...] [LIBRARIES <flag>...])
#
# Builds a standard C++ program for the build machine inside a cross build: the cross compiler's
# programs cannot run here, and CMake knows only one C++ compiler per build. The program is
# compiled at build time, again whenever one of its files changes, into
# ${CMAKE_BINARY_DIR}/host-tools/<name>; a custom target <name> stands for it. The path is set
# in the caller's ZELNORY_HOST_TOOL_<name>. The call has to be made in the directory whose
# custom commands run the program.
find_program(ZELNORY_HOST_CXX NAMES c++ g++ clang++
             DOC "C++23 compiler for the build machine's own tools in a cross build")
if(NOT ZELNORY_HOST_CXX)
    message(FATAL_ERROR "A cross build needs a C++ compiler for the build machine (c++, g++ or "
                        "clang++); set ZELNORY_HOST_CXX.")
endif()

function(zelnory_host_tool name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS;LIBRARIES")
    set(output ${CMAKE_BINARY_DIR}/host-tools/${name})
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
        COMMAND ${ZELNORY_HOST_CXX} -std=c++23 -O1 -Wall -Wextra -Wpedantic -Werror
                -I${PROJECT_SOURCE_DIR} ${arg_SOURCES} ${arg_LIBRARIES} -o ${output}
        DEPENDS ${arg_SOURCES} ${arg_DEPENDS}
        COMMENT "Building ${name} for the build machine"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${output})
    set(ZELNORY_HOST_TOOL_${name} ${output} PARENT_SCOPE)
endfunction()
