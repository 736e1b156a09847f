#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the playback fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for a bounded time
# from the seed corpus. Exits non-zero on a crash, a leak or a timeout.
#   tests/fuzz/run_fuzz.sh [seconds]      (default 60; KEYLOOM_FUZZ_BUILD overrides the build folder)
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${KEYLOOM_FUZZ_BUILD:-$root/build-fuzz}

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEYLOOM_BUILD_APP=OFF -DKEYLOOM_BUILD_TESTS=ON -DKEYLOOM_BUILD_FUZZ=ON \
    -DKEYLOOM_SANITIZE=address -DKEYLOOM_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
# Only the fuzzer and what it links; the GoogleTest programs are not needed here.
ninja -C "$build" playback_fuzz

# New inputs go to a scratch folder, so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/tests/fuzz/playback_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -dict="$root/tests/fuzz/playback.dict" \
    "$work" "$root/tests/fuzz/corpus"
