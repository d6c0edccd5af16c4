# Refuses a ZELNORY_DEFAULT_SERVER that is not a plain https origin of scheme and host: the
# value lands inside a script string of the launcher page, so nothing else may pass.
# Also usable alone: cmake -DZELNORY_DEFAULT_SERVER=... -P check_default_server.cmake
set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
if(NOT ZELNORY_DEFAULT_SERVER MATCHES "^https://${_label}(\\.${_label})*$")
    message(FATAL_ERROR
        "ZELNORY_DEFAULT_SERVER is \"${ZELNORY_DEFAULT_SERVER}\": it must be an https address "
        "made of scheme and host only, such as https://ttyd.example.org "
        "(no port, no path, no trailing slash, no user name)")
endif()
unset(_label)
