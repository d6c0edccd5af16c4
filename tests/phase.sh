#!/bin/sh
# phase.sh --start            notes when make test began (before its installs and builds)
# phase.sh "title" cmd args   runs one phase of make test, with its title before and its time after
# phase.sh --summary          each phase's time and the whole run's, once every phase has passed
# The times go to build/test-phases.tsv, one line per phase.
set -eu
times=build/test-phases.tsv
case "$1" in
--start)
    mkdir -p build
    date +%s >build/test-started
    : >"$times"
    ;;
--summary)
    started=$(cat build/test-started 2>/dev/null || date +%s)
    echo "== time of each phase"
    awk -F'\t' '{ printf "%6d s  %s\n", $2, $1 }' "$times"
    printf '%6d s  in all\n' $(( $(date +%s) - started ))
    ;;
*)
    title=$1
    shift
    echo "== $title"
    if [ ! -s "$times" ] && [ -f build/test-started ]; then
        printf 'installs and builds\t%d\n' $(( $(date +%s) - $(cat build/test-started) )) >>"$times"
    fi
    begun=$(date +%s)
    status=0
    "$@" || status=$?
    elapsed=$(( $(date +%s) - begun ))
    printf '%s\t%d\n' "$title" "$elapsed" >>"$times"
    echo "-- $title: $elapsed s"
    exit "$status"
    ;;
esac
