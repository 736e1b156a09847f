#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Keyloom and runs every test: the unit and concurrency tests,
# the same under AddressSanitizer+UBSan and ThreadSanitizer, the X11 adapter tests and the
# end-to-end tests on private Xvfb displays, the fuzzer for a bounded time, the Windows
# build under Wine, the Wayland tests in a virtual machine, and the packages. Exits non-zero if
# anything failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${KEYLOOM_TEST_BUILD:-$here/build-test}
jobs=$(nproc)
failed=()
failed_logs=()
logs="$out/logs"
mkdir -p "$logs"

step() {
    local name=$1
    shift
    echo
    echo "=== $name"
    local t0=$SECONDS
    # Each step's output is kept too, so that a failure's own lines can be shown again at the
    # end, where the steps after it would otherwise have buried them.
    local log
    log="$logs/$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '_').log"
    # (tee through a process substitution, waited for only a little: a daemon a step leaves
    # behind holding the output must not keep the step from ending)
    "$@" > >(echo "$BASHPID" >"$log.pid" && exec tee "$log") 2>&1
    local rc=$? i
    for ((i = 0; i < 50; i++)); do
        kill -0 "$(cat "$log.pid" 2>/dev/null)" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$log.pid"
    if ((rc == 0)); then
        echo "=== $name: ok ($((SECONDS - t0)) s)"
    else
        echo "=== $name: FAILED ($((SECONDS - t0)) s)"
        failed+=("$name")
        failed_logs+=("$log")
    fi
}

configure_build() {
    local dir=$1
    shift
    cmake -S "$here" -B "$dir" -G Ninja -DKEYLOOM_WERROR=ON "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs"
}

"$here/scripts/install-deps.sh" build run test fuzz || exit 1

# Tests never see the caller's desktop: each one starts its own display and bus.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

format_check() {
    (cd "$here" && git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror)
}

# Every source file names its licence in its first lines.
licence_check() {
    local missing
    missing=$(cd "$here" && git ls-files '*.cpp' '*.hpp' '*.py' '*.sh' '*.cmake' 'CMakeLists.txt' \
        '*/CMakeLists.txt' .ci/run | while read -r f; do
        head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"
    done)
    [[ -z "$missing" ]] || { echo "no SPDX-License-Identifier line:"; echo "$missing"; return 1; }
}

step "formatting" format_check
step "licence lines" licence_check
step "build" configure_build "$out/main" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYLOOM_BUILD_BENCH=ON
step "unit and concurrency tests" \
    ctest --test-dir "$out/main" -L 'unit|concurrency' -j "$jobs" --output-on-failure
step "x11 adapter tests" ctest --test-dir "$out/main" -L x11 --output-on-failure
step "end-to-end tests" ctest --test-dir "$out/main" -L e2e --output-on-failure

step "build with ASan+UBSan" configure_build "$out/asan" -DCMAKE_BUILD_TYPE=Debug \
    -DKEYLOOM_BUILD_APP=OFF -DKEYLOOM_SANITIZE=address
step "unit tests under ASan+UBSan" \
    env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$out/asan" -L 'unit|concurrency' -j "$jobs" --output-on-failure

step "build with TSan" configure_build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DKEYLOOM_BUILD_APP=OFF -DKEYLOOM_SANITIZE=thread
step "concurrency tests under TSan" \
    env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$out/tsan" -L concurrency --output-on-failure

if [[ -x "$here/tests/fuzz/run_fuzz.sh" ]]; then
    step "fuzzing" env KEYLOOM_FUZZ_BUILD="$out/fuzz" "$here/tests/fuzz/run_fuzz.sh"
fi

if [[ -x "$here/scripts/win32-test.sh" && -z "${KEYLOOM_SKIP_WIN32:-}" ]]; then
    step "Windows build under Wine" env KEYLOOM_WIN32_BUILD="$out/win32" \
        "$here/scripts/win32-test.sh"
fi

# Real compositors (sway, kwin_wayland) taking uinput input, in a Debian 12 virtual machine:
# this machine has no /dev/uinput. The first run builds the guest image (cached afterwards).
step "Wayland tests in the VM" bash "$here/tests/wayland/smoke.sh"
# The real keyloom of the build above there, as a native Wayland client of sway and KWin, and
# its pointer source (through keyloom_pointer_probe) against where they really put the pointer.
step "Keyloom on Wayland in the VM" env \
    KEYLOOM_POINTER_PROBE="$out/main/tests/linux/keyloom_pointer_probe" \
    bash "$here/tests/wayland/keyloom_wayland.sh" "$out/main/app/keyloom"

# The Debian package and the Windows release as users get them (the latter from the Windows
# build above).
packaging() {
    KEYLOOM_PACKAGE_BUILD="$out/package" "$here/scripts/package.sh" deb || return 1
    if [[ -z "${KEYLOOM_SKIP_WIN32:-}" ]]; then
        KEYLOOM_WIN32_BUILD="$out/win32" "$here/scripts/package.sh" win64 || return 1
    fi
    local debs=("$out"/package/keyloom_*_amd64.deb)
    KEYLOOM_DEB="${debs[-1]}" KEYLOOM_WIN32_BUILD="$out/win32" \
        /usr/bin/python3 "$here/tests/package/test_package.py"
}
step "packaging" packaging

echo
if [[ ${#failed[@]} -gt 0 ]]; then
    for i in "${!failed[@]}"; do
        echo "=== the last lines of ${failed[$i]} (all of them in ${failed_logs[$i]}):"
        tail -n 60 "${failed_logs[$i]}"
        echo
    done
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "All tests passed."
