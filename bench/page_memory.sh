#!/bin/sh
# Peak resident memory of rendering single big-image pages at 96 DPI (one process per page),
# beside pdftoppm -r 96 -jpeg on the same page. Usage: page_memory.sh BUILD_DIR [CORPUS_DIR]
#   the largest scanned page: producer-epson-printer-ccitt.pdf p1 (2480 x 3507, CCITT G4)
#   the largest image: producer-quartz-multipage-jpeg.pdf p2 (9000 x 9000 DCT photo)
set -eu
build=${1:?build folder}
corpus=${2:-$(dirname "$0")/../../shared/corpus}
tool=$build/bench/render_page_once
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for case in producer-epson-printer-ccitt.pdf:1 producer-quartz-multipage-jpeg.pdf:2; do
    file=$corpus/${case%:*}
    page=${case#*:}
    [ -f "$file" ] || { echo "skip $file (missing)"; continue; }
    /usr/bin/time -f "%M %e" -o "$out/lumora" "$tool" "$file" "$page" >/dev/null
    /usr/bin/time -f "%M %e" -o "$out/pdftoppm" pdftoppm -r 96 -jpeg -f "$page" -l "$page" \
        "$file" "$out/page"
    printf '%-40s p%-2s lumora %6d KiB %5ss   pdftoppm %6d KiB %5ss\n' "${case%:*}" "$page" \
        $(cat "$out/lumora") $(cat "$out/pdftoppm")
done
