# The Windows release archive, zelnory-<version>-windows-x86_64.zip (target zelnory_archive,
# run by `make package`): zelnory.exe as built and tested, a README for Windows users and the
# licences of what the executable holds.
#
# zelnory.exe links the toolchain's runtime in (GCC's libstdc++ and libgcc, mingw-w64's C
# runtime and winpthreads), so their notices travel with it: the Debian packages of the
# toolchain hold them.
set(ZELNORY_MINGW_RUNTIME_NOTICES /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "The notices of mingw-w64's C runtime and winpthreads, as linked into zelnory.exe")
set(ZELNORY_GCC_RUNTIME_NOTICES /usr/share/doc/gcc-mingw-w64-base/copyright CACHE FILEPATH
    "The notices of GCC's runtime libraries, as linked into zelnory.exe")

set(_name zelnory-${PROJECT_VERSION}-windows-x86_64)
set(_top ${CMAKE_BINARY_DIR}/archive)
set(_stage ${_top}/${_name})
set(_zip ${CMAKE_BINARY_DIR}/${_name}.zip)

# Read with Notepad, so with Windows line ends.
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt ${_top}/README.txt @ONLY
               NEWLINE_STYLE CRLF)

set(_licences
    "${PROJECT_SOURCE_DIR}/resources/licences/Zelnory.txt|Zelnory.txt"
    "${PROJECT_SOURCE_DIR}/resources/licences/Nunito-OFL.txt|Nunito-OFL.txt"
    "${ZELNORY_GCC_RUNTIME_NOTICES}|gcc-runtime.txt"
    "${ZELNORY_MINGW_RUNTIME_NOTICES}|mingw-w64-runtime.txt")
set(_copies)
set(_sources ${_top}/README.txt)
set(_entries ${_name}/zelnory.exe ${_name}/README.txt)
foreach(_licence IN LISTS _licences)
    string(REPLACE "|" ";" _licence "${_licence}")
    list(GET _licence 0 _from)
    list(GET _licence 1 _to)
    if(NOT EXISTS "${_from}")
        message(FATAL_ERROR "${_from} is missing: the Windows archive needs it as ${_to} "
                            "(a notice of what zelnory.exe holds)")
    endif()
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy ${_from} ${_stage}/licences/${_to})
    list(APPEND _sources ${_from})
    list(APPEND _entries ${_name}/licences/${_to})
endforeach()

# The entries in a fixed order, under one folder named as the archive.
add_custom_command(
    OUTPUT ${_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage} ${_zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/licences
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zelnory> ${_stage}/zelnory.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${_top}/README.txt ${_stage}/README.txt
    ${_copies}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip -- ${_entries}
    WORKING_DIRECTORY ${_top}
    DEPENDS zelnory ${_sources}
    COMMENT "Packing ${_name}.zip"
    VERBATIM)
add_custom_target(zelnory_archive DEPENDS ${_zip})
