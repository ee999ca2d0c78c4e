#!/bin/sh
# Every page of a file as a 96 DPI thumbnail: `folivex-cli thumbs` (JPEG, on --jobs threads)
# beside `pdftoppm -r 96 -jpeg` and `mutool draw -r 96` (PNG: this mutool writes no JPEG). The
# tools run alternately, ROUNDS times, in the same run; the table holds each one's median wall
# time, CPU time and peak resident size (from /usr/bin/time) and folivex-cli's wall time as a
# fraction of each peer's.
#
#   bench/thumbs_peers.sh FOLIVEX_CLI [SOURCE.pdf] [ROUNDS] [JOBS]
#
# SOURCE defaults to the 2,415-page manual of the corpus. Peers that are not installed are left
# out. The images go to a temporary folder, emptied after every run and removed at the end.
set -eu

cli=${1:?usage: thumbs_peers.sh FOLIVEX_CLI [SOURCE.pdf] [ROUNDS] [JOBS]}
here=$(cd "$(dirname "$0")" && pwd)
source=${2:-$here/../../shared/corpus/big-2415p-r-fullrefman.pdf}
rounds=${3:-1}
jobs=${4:-$(nproc)}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }
[ -f "$source" ] || { echo "no source file $source" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="$work/out"

tools="folivex"
command -v pdftoppm >/dev/null && tools="$tools pdftoppm"
command -v mutool >/dev/null && tools="$tools mutool"

run() {
    rm -rf "$out" && mkdir -p "$out"
    case $1 in
    folivex) set -- "$cli" thumbs --jobs "$jobs" --out "$out" "$source" ;;
    pdftoppm) set -- pdftoppm -r 96 -jpeg "$source" "$out/page" ;;
    mutool) set -- mutool draw -q -r 96 -o "$out/page%d.png" "$source" ;;
    esac
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || {
        echo "failed: $*" >&2
        exit 1
    }
    cat "$work/time"
}

# wall user system kilobytes, one line per run
for round in $(seq 1 "$rounds"); do
    for tool in $tools; do
        run "$tool" >>"$work/$tool.times"
    done
    # The next round starts with another tool, so no tool always runs first.
    tools="$(echo "$tools" | cut -d' ' -f2-) $(echo "$tools" | cut -d' ' -f1)"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pages=$(ls "$out" | wc -l)
echo "$(basename "$source"): $pages pages, $rounds round(s), folivex-cli --jobs $jobs, $(nproc) cores"
printf '%-10s %10s %10s %10s\n' tool "wall s" "cpu s" "peak MiB"
for tool in folivex pdftoppm mutool; do
    [ -f "$work/$tool.times" ] || continue
    wall=$(cut -d' ' -f1 "$work/$tool.times" | median)
    cpu=$(awk '{ print $2 + $3 }' "$work/$tool.times" | median)
    peak=$(awk '{ print $4 / 1024 }' "$work/$tool.times" | median)
    printf '%-10s %10.2f %10.2f %10.1f\n' "$tool" "$wall" "$cpu" "$peak"
    eval "wall_$tool=$wall"
done
for name in pdftoppm mutool; do
    eval "peer=\${wall_$name:-}"
    [ -n "$peer" ] || continue
    awk -v a="$wall_folivex" -v b="$peer" -v n="$name" \
        'BEGIN { printf "folivex-cli / %s: %.2f\n", n, a / b }'
done
