#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a number of seconds.
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target)
#   FUZZ_BUILD_DIR=build-fuzz-x fuzz/run-fuzzers.sh ...   (another build folder)
# Inputs that grow coverage are kept in fuzz/corpus/<target>/ (replayed by ctest on every
# build); crashes land in fuzz/findings/<target>/ and make the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true

# FUZZ_BUILD_DIR picks another build folder (several people fuzzing different targets at once).
bdir=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMORA_FUZZ=ON -DLUMORA_BUILD_TESTS=OFF -DFOLIVEX_BUILD_APP=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    cmake --build "$bdir" -j"$(nproc)"
else
    cmake --build "$bdir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(find "$bdir/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable \
        -printf '%f\n' | sed 's/^fuzz_//' | sort)
fi

# fontconfig's process-wide caches are not leaks of ours (see scripts/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
for t in "${targets[@]}"; do
    mkdir -p "fuzz/corpus/$t" "fuzz/findings/$t"
    echo "== fuzz_$t for ${secs}s"
    dict=()
    [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
    if ! "$bdir/fuzz/fuzz_$t" "fuzz/corpus/$t" "${dict[@]}" -max_total_time="$secs" \
        -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="fuzz/findings/$t/" 2>"fuzz/findings/$t.log"; then
        echo "fuzz_$t: finding, see fuzz/findings/$t/ and fuzz/findings/$t.log"
        status=1
    fi
    tail -n 3 "fuzz/findings/$t.log"
done
exit $status
