#!/bin/sh
# Reading a 1,000,000-record macro file: Keyloom's reader against Python's json.load of the same
# file, in the same run, each in a fresh process (peak memory is the process's max RSS); each
# process reads twice, cold and then with the memory its allocator kept. Then the worker's CPU
# during a 1 kHz replay.
#   bench/reader_vs_python.sh BUILD_DIR [RUNS]     (BUILD_DIR configured with -DKEYLOOM_BUILD_BENCH=ON)
set -eu

build=${1:?usage: reader_vs_python.sh BUILD_DIR [RUNS]}
runs=${2:-3}
bench="$build/bench/reader_bench"
ninja -C "$build" reader_bench >/dev/null

file=$(mktemp --suffix=.json)
trap 'rm -f "$file"' EXIT
"$bench" generate "$file" 1000000
echo "file: $(du -m "$file" | cut -f1) MB"

i=0
while [ "$i" -lt "$runs" ]; do
    "$bench" read "$file" 2 | sed 's/^/keyloom: /'
    python3 - "$file" <<'PY' | sed 's/^/python:  /'
import json, os, resource, sys, time
path = sys.argv[1]
size = os.path.getsize(path)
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
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print('{"run": %d, "records": %d, "last_time": %g, "seconds": %.4f, "mb_per_s": %.1f, '
          '"peak_mib": %.1f}' % (run, records, last, elapsed, size / 1e6 / elapsed, peak))
PY
    i=$((i + 1))
done

echo "replay: $("$bench" replay 5)"
