#!/usr/bin/env bash
# Takes a screenshot of the window with a real PDF open, under a virtual X server.
#   scripts/screenshot.sh [PDF] [OUT.png]     (defaults: docs/sample.pdf, docs/window.png)
# Builds the window first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
pdf=${1:-docs/sample.pdf}
out=${2:-docs/window.png}

./scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVEX_BUILD_APP=ON >/dev/null
cmake --build build --target folivex -j"$(nproc)" >&2

xvfb-run -a -s "-screen 0 1024x768x24" \
    build/src/app/folivex --open "$(realpath "$pdf")" --screenshot "$(realpath -m "$out")"
echo "saved $out"
