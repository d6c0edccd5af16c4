# The launcher page's default server address is fixed at build time. It lands inside a
# script string, so only a plain https origin made of scheme and host is accepted.
set(ZELNORY_DEFAULT_SERVER "https://ttyd.example.com" CACHE STRING
    "Default ttyd server address of the launcher page (https, scheme and host only)")

set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
if(NOT ZELNORY_DEFAULT_SERVER MATCHES "^https://${_label}(\\.${_label})*$")
    message(FATAL_ERROR
        "ZELNORY_DEFAULT_SERVER is \"${ZELNORY_DEFAULT_SERVER}\": it must be an https address "
        "made of scheme and host only, such as https://ttyd.example.org "
        "(no port, no path, no trailing slash, no user name)")
endif()
unset(_label)
