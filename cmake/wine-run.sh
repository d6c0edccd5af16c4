#!/bin/sh
# Runs a Windows program under Wine in a throw-away prefix of the build (made on first use),
# quietly, and passes its exit status on.
set -e
prefix="${ZELNORY_WINEPREFIX:-${TMPDIR:-/tmp}/zelnory-wine-$(id -u)}"
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    # one prefix at a time: ctest may start several tests at once
    ( flock 9; [ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1 ) 9>"$prefix.lock"
fi
exec wine "$@"
