#!/bin/sh
# SPDX-License-Identifier: MIT
# Reading macro files of 10,000, 100,000 and 1,000,000 records: Keyloom's reader against
# Python's json.load of the same file, in the same run, alternately, each in a fresh process.
# Peak memory growth is the process's peak resident size over what it held before reading; each
# process reads twice, cold and then with the memory its allocator kept. Then the worker's CPU
# during a 1 kHz replay.
#   bench/reader_vs_python.sh BUILD_DIR [RUNS] [COUNTS]
#       (BUILD_DIR configured with -DKEYLOOM_BUILD_BENCH=ON; COUNTS default "10000 100000 1000000")
set -eu

build=${1:?usage: reader_vs_python.sh BUILD_DIR [RUNS] [COUNTS]}
runs=${2:-3}
counts=${3:-10000 100000 1000000}
bench="$build/bench/reader_bench"
ninja -C "$build" reader_bench >/dev/null

file=$(mktemp --suffix=.json)
trap 'rm -f "$file"' EXIT
for count in $counts; do
    "$bench" generate "$file" "$count"
    echo "records: $count, file: $(stat -c %s "$file") bytes"
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$bench" read "$file" 2 | sed 's/^/keyloom: /'
        python3 - "$file" <<'PY' | sed 's/^/python:  /'
import json, os, resource, sys, time
path = sys.argv[1]
size = os.path.getsize(path)
def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
before = resident()
for run in (1, 2):
    start = time.perf_counter()
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    last = 0.0
    records = 0
    for record in data:
        last = record["time"]
        records += isinstance(record["type"], str)
    elapsed = time.perf_counter() - start
    del data
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print('{"run": %d, "records": %d, "last_time": %g, "seconds": %.4f, "mb_per_s": %.1f, '
          '"peak_mib": %.1f, "growth_mib": %.1f, "growth_per_file_size": %.2f}'
          % (run, records, last, elapsed, size / 1e6 / elapsed, peak / 2**20,
             (peak - before) / 2**20, (peak - before) / size))
PY
        i=$((i + 1))
    done
done

echo "replay: $("$bench" replay 5)"
