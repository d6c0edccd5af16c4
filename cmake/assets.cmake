# The embedded asset tree: frontend/dist, with the default server address written into the
# page script and the font copied in from the pinned npm package, turned into a generated
# C++ source that the executables link.

set(ZELNORY_FONT_SOURCE
    "${PROJECT_SOURCE_DIR}/node_modules/@fontsource/nunito/files/nunito-latin-400-normal.woff2"
    CACHE FILEPATH "Nunito regular latin WOFF2 (from the @fontsource/nunito npm package)")
set(_font_sha256 "06f3af3fe52542d40ad9bc14ec03e04deaabd09ec369221cc8f536db1c72bf55")
set(_font_name "nunito-v16-latin-regular.06f3af3f.woff2")

if(NOT EXISTS "${ZELNORY_FONT_SOURCE}")
    message(FATAL_ERROR "The launcher font ${ZELNORY_FONT_SOURCE} is missing: run 'npm ci' "
                        "in ${PROJECT_SOURCE_DIR} (or 'make', which does it for you).")
endif()
file(SHA256 "${ZELNORY_FONT_SOURCE}" _font_actual)
if(NOT _font_actual STREQUAL _font_sha256)
    message(FATAL_ERROR "${ZELNORY_FONT_SOURCE} is not the pinned Nunito font "
                        "(SHA-256 ${_font_actual}, expected ${_font_sha256}).")
endif()

set(_dist "${PROJECT_SOURCE_DIR}/frontend/dist")
set(_stage "${CMAKE_BINARY_DIR}/asset-stage")
file(GLOB_RECURSE _dist_files CONFIGURE_DEPENDS RELATIVE "${_dist}" "${_dist}/*")

# Stage the tree at configure time; every source file is a configure dependency, so an edit
# re-stages it on the next build.
file(REMOVE_RECURSE "${_stage}")
foreach(_file IN LISTS _dist_files)
    if(_file STREQUAL "assets/index.a6808af9.js")
        configure_file("${_dist}/${_file}" "${_stage}/frontend/dist/${_file}" @ONLY)
    else()
        configure_file("${_dist}/${_file}" "${_stage}/frontend/dist/${_file}" COPYONLY)
    endif()
endforeach()
configure_file("${ZELNORY_FONT_SOURCE}" "${_stage}/frontend/dist/assets/${_font_name}" COPYONLY)
# The Linux host's page for a failed load, in the launcher's look; on Windows the runtime shows
# its own.
if(NOT WIN32)
    set(_pages "${PROJECT_SOURCE_DIR}/host/linux/pages")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${_pages}/failed.html" "${_pages}/failed.css" "${_pages}/failed.js")
    configure_file("${_pages}/failed.html" "${_stage}/frontend/dist/failed.html" COPYONLY)
    configure_file("${_pages}/failed.css" "${_stage}/frontend/dist/assets/failed.css" COPYONLY)
    configure_file("${_pages}/failed.js" "${_stage}/frontend/dist/assets/failed.js" COPYONLY)
    unset(_pages)
endif()

set(_generated "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
file(GLOB_RECURSE _staged_files "${_stage}/*")
add_custom_command(
    OUTPUT "${_generated}"
    COMMAND ${CMAKE_COMMAND} -DROOT=${_stage} -DOUTPUT=${_generated}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    DEPENDS ${_staged_files} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    COMMENT "Embedding the asset tree"
    VERBATIM)

add_library(zelnory_assets STATIC "${_generated}")
target_link_libraries(zelnory_assets PUBLIC zelnory_core)
zelnory_warnings(zelnory_assets)

unset(_dist)
unset(_stage)
unset(_generated)

# The font ships with its licence.
install(FILES "${PROJECT_SOURCE_DIR}/resources/licences/Nunito-OFL.txt"
        DESTINATION share/doc/zelnory)
