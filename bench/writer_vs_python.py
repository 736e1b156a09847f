#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Saving 1,000,000 records: Keyloom's writer against Python's json.dump(indent=2).

Both write the same records (writer_bench makes them) into the same folder in one run. The
two files must also be byte for byte the same: json.dump(indent=2) with its default ASCII
escaping lays a list of records out the same way, so this cross-checks every number and
escape of the 1,000,000 records.

The Keyloom save includes fsync of the file and its folder, so Python is timed both as a plain
json.dump and as json.dump followed by fsync.

    bench/writer_vs_python.py BUILD_DIR/bench/writer_bench [--folder DIR] [--runs N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def best_of(runs, action):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        action()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("writer_bench")
    parser.add_argument("--folder", default=None, help="where both write (default: a temp folder)")
    parser.add_argument("--runs", type=int, default=3, help="best of this many runs on each side")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=args.folder, prefix="keyloom-writer-") as folder:
        ours = os.path.join(folder, "macro.json")
        subprocess.run([args.writer_bench, f"--dump={ours}"], check=True)
        with open(ours, "rb") as f:
            our_bytes = f.read()
        records = json.loads(our_bytes)

        theirs = os.path.join(folder, "python.json")

        def python_save():
            with open(theirs, "w", encoding="ascii", newline="\n") as f:
                json.dump(records, f, indent=2)

        def python_save_synced():
            with open(theirs, "w", encoding="ascii", newline="\n") as f:
                json.dump(records, f, indent=2)
                f.flush()
                os.fsync(f.fileno())

        python_seconds = best_of(args.runs, python_save)
        python_synced_seconds = best_of(args.runs, python_save_synced)
        with open(theirs, "rb") as f:
            same = f.read() == our_bytes

        report = os.path.join(folder, "bench.json")
        subprocess.run(
            [args.writer_bench, f"--folder={folder}",
             "--benchmark_filter=BM_write_macro_file|BM_format_macro",
             f"--benchmark_repetitions={args.runs}", "--benchmark_report_aggregates_only=false",
             "--benchmark_format=console", f"--benchmark_out={report}",
             "--benchmark_out_format=json"],
            check=True, stdout=subprocess.DEVNULL)
        with open(report) as f:
            results = json.load(f)["benchmarks"]

    def best_ms(name):
        times = [r["real_time"] for r in results
                 if r["run_name"].startswith(name) and r.get("run_type") == "iteration"]
        return min(times)

    size_mb = len(our_bytes) / 1e6
    write_ms = best_ms("BM_write_macro_file")
    format_ms = best_ms("BM_format_macro")
    python_ms = python_seconds * 1000
    print(f"records:                    {len(records):,}")
    print(f"file size:                  {size_mb:.1f} MB")
    print(f"identical to Python's file: {'yes' if same else 'NO'}")
    print(f"Python json.dump(indent=2): {python_ms:8.0f} ms  {size_mb / python_seconds:7.1f} MB/s")
    print(f"  the same, then fsync:     {python_synced_seconds * 1000:8.0f} ms")
    print(f"keyloom format_macro:       {format_ms:8.0f} ms  {size_mb / format_ms * 1000:7.1f} MB/s")
    print(f"keyloom write_macro_file:   {write_ms:8.0f} ms  {size_mb / write_ms * 1000:7.1f} MB/s")
    print(f"ratio (Python / keyloom save): {python_ms / write_ms:.1f}x plain, "
          f"{python_synced_seconds * 1000 / write_ms:.1f}x both with fsync")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
