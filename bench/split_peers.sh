#!/bin/sh
# Splits one file every page and every 10 pages with folivex-cli, `qpdf --split-pages` and a
# one-process mutool script that grafts the pages of each output into a new document. The three
# run alternately, ROUNDS times; the table holds the median wall time and peak resident size of
# each, measured by /usr/bin/time, and folivex-cli's time as a fraction of each peer's. The CPU
# column (user + system seconds) tells how much of the wall time a loaded machine took away.
#
#   bench/split_peers.sh FOLIVEX_CLI [SOURCE.pdf] [ROUNDS]
#
# Peers that are not installed are left out. The outputs go to a temporary folder, removed
# at the end.
set -eu

cli=${1:?usage: split_peers.sh FOLIVEX_CLI [SOURCE.pdf] [ROUNDS]}
here=$(cd "$(dirname "$0")" && pwd)
source=${2:-$here/../../shared/corpus/big-2415p-r-fullrefman.pdf}
rounds=${3:-3}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }
[ -f "$source" ] || { echo "no source file $source" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/graft.js" <<'JS'
// mutool run graft.js SOURCE OUTDIR PAGES_PER_FILE
var src = new PDFDocument(scriptArgs[0]);
var per = parseInt(scriptArgs[2]);
var n = src.countPages();
for (var start = 0, file = 1; start < n; start += per, ++file) {
    var dst = new PDFDocument();
    var map = dst.newGraftMap();
    for (var p = start; p < Math.min(start + per, n); ++p)
        map.graftPage(-1, src, p);
    dst.save(scriptArgs[1] + "/part_" + file + ".pdf", "");
}
JS

tools="folivex"
command -v qpdf >/dev/null 2>&1 && tools="$tools qpdf"
command -v mutool >/dev/null 2>&1 && tools="$tools mutool"

# run TOOL N ROUND: one split; appends "tool n seconds kib" to the results.
run() {
    out="$work/out"
    rm -rf "$out" && mkdir -p "$out"
    case $1 in
    folivex) set -- "$1" "$2" "$3" "$cli" split --every "$2" --out "$out" "$source" ;;
    qpdf) set -- "$1" "$2" "$3" qpdf --split-pages="$2" "$source" "$out/part_%d.pdf" ;;
    mutool) set -- "$1" "$2" "$3" mutool run "$work/graft.js" "$source" "$out" "$2" ;;
    esac
    tool=$1 n=$2
    shift 3
    status=0
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || status=$?
    # qpdf exits 3 for warnings; the files are written.
    if [ "$status" -ne 0 ] && ! { [ "$tool" = qpdf ] && [ "$status" -eq 3 ]; }; then
        echo "$tool failed ($status):" >&2
        tail -3 "$work/stderr" >&2
    fi
    files=$(find "$out" -name '*.pdf' | wc -l)
    set -- $(tail -1 "$work/time")
    echo "$tool $n $1 $2 $files $(echo "$3 $4" | awk '{print $1 + $2}')" >>"$work/results"
}

for round in $(seq "$rounds"); do
    for n in 1 10; do
        for tool in $tools; do
            run "$tool" "$n" "$round"
        done
    done
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '%-8s %-6s %9s %9s %9s %7s\n' job tool seconds CPU MiB files
for n in 1 10; do
    for tool in $tools; do
        s=$(awk -v t="$tool" -v n="$n" '$1==t && $2==n {print $3}' "$work/results" | median)
        k=$(awk -v t="$tool" -v n="$n" '$1==t && $2==n {print $4}' "$work/results" | median)
        f=$(awk -v t="$tool" -v n="$n" '$1==t && $2==n {print $5}' "$work/results" | median)
        c=$(awk -v t="$tool" -v n="$n" '$1==t && $2==n {print $6}' "$work/results" | median)
        printf '%-8s %-6s %9.2f %9.2f %9.1f %7d\n' "every$n" "$tool" "$s" "$c" "$(echo "$k" | awk '{print $1/1024}')" "$f"
        eval "t_${tool}_$n=$s"
    done
done
for n in 1 10; do
    for tool in $tools; do
        [ "$tool" = folivex ] && continue
        eval "a=\$t_folivex_$n b=\$t_${tool}_$n"
        awk -v a="$a" -v b="$b" -v t="$tool" -v n="$n" \
            'BEGIN {printf "every%s: folivex-cli / %s = %.2f\n", n, t, (b > 0 ? a / b : 0)}'
    done
done
