#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal build (all tests),
# then the library tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

JOBS=$(nproc)
GEN=(-G Ninja)

echo "== build (RelWithDebInfo)"
cmake -S . -B build "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVEX_BUILD_APP=ON
cmake --build build -j"$JOBS"

echo "== tests"
ctest --test-dir build --output-on-failure -j"$JOBS"

echo "== build (AddressSanitizer + UBSan, library only)"
cmake -S . -B build-asan "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_SANITIZE=ON \
    -DFOLIVEX_BUILD_APP=OFF
cmake --build build-asan -j"$JOBS"

echo "== library tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
    ctest --test-dir build-asan -L lib --output-on-failure -j"$JOBS"

echo "== format check"
./scripts/check-format.sh
