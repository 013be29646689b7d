#!/usr/bin/env bash
# Runs every test: the sources' layout against .clang-format; the Release suite (units, the
# chain, saved state, the built VST3 and LV2 loaded through JUCE's hosting, the renderer); the
# threaded tests under ThreadSanitizer; two fuzzers, the state restore's and the renderer's
# audio input, under AddressSanitizer and UndefinedBehaviorSanitizer for FERROX_FUZZ_SECONDS (60)
# each, with the editor's open-and-close test under LeakSanitizer beside them; the prebuilt
# validators on the bundles where they are; the Debian package, unpacked into a scratch root and
# loaded; the portable release, its binaries' needs checked, installed and tried in clients;
# and the DSP tests cross-compiled for arm64 and run under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh --deps
jobs=$(nproc)

# Our sources keep the layout .clang-format describes: checked here, never rewritten.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-19 --dry-run --Werror

[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B build -DFERROX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

[ -f build-tsan/CMakeCache.txt ] || cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFERROX_SANITIZER=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target ferrox_thread_tests ferrox_editor_tests ferrox-render ferrox_ladspa_tests

[ -f build-fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROX_SANITIZER=fuzzer >/dev/null
cmake --build build-fuzz -j "$jobs" --target ferrox_state_fuzzer ferrox_input_fuzzer ferrox_editor_tests
cmake -S . -B build-fuzz -DFERROX_FUZZ_SECONDS="${FERROX_FUZZ_SECONDS:-60}" >/dev/null

# The DSP tests built for arm64, where the cascade runs its NEON build, and run under qemu-user.
[ -f build-arm64/CMakeCache.txt ] || cmake -S tests/arm64 -B build-arm64 -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build build-arm64 -j "$jobs"

status=0
# The Debian package, built in its own tree, unpacked and loaded as a user would get it.
tools/test-package.sh || status=1
# The portable release, built in its own tree, installed as a user would and tried in clients.
if archive=$(tools/portable/make-release.sh build-portable); then
    tests/portable-release.sh "$archive" build/render/ferrox-render || status=1
else
    status=1
fi

ctest --test-dir build --output-on-failure || status=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure || status=1
ctest --test-dir build-fuzz --output-on-failure || status=1
ctest --test-dir build-arm64 --output-on-failure || status=1
exit $status
