# The launcher page's default server address is fixed at build time.
set(ZELNORY_DEFAULT_SERVER "https://ttyd.example.com" CACHE STRING
    "Default ttyd server address of the launcher page (https, scheme and host only)")
include(${CMAKE_CURRENT_LIST_DIR}/check_default_server.cmake)
