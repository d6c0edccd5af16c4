#!/bin/sh
# run.sh <fuzz target> <seed corpus> <work folder> <seconds>
# Runs one target for a bounded time (ZELNORY_FUZZ_SECONDS overrides the seconds) over its
# seeds plus what earlier runs found. The seeds stay as committed: new inputs go to the work
# folder, a crashing input to <work folder>/crash-*. Ends with the executions done.
set -eu
target=$1 seeds=$2 work=$3
seconds=${ZELNORY_FUZZ_SECONDS:-$4}
mkdir -p "$work/corpus"
# a smaller quarantine than ASan's default keeps long runs of the parser targets in memory
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
log="$work/last-run.log"
status=0
started=$(date +%s)
"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
elapsed=$(( $(date +%s) - started ))
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "$(basename "$target"): ${runs:-?} executions in ${elapsed} s, corpus $(ls "$work/corpus" | wc -l) inputs" |
    tee "$work/summary.txt"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit "$status"
fi
