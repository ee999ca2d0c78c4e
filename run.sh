#!/usr/bin/env bash
# ./run.sh            installs what is missing, builds, starts the window
# ./run.sh cli ARGS   the same, then runs folivex-cli with ARGS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

./scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVEX_BUILD_APP=ON >/dev/null
cmake --build build -j"$(nproc)" >&2

if [ "${1:-}" = "cli" ]; then
    shift
    bin="build/src/app/folivex-cli"
else
    bin="build/src/app/folivex"
fi
if [ ! -x "$bin" ]; then
    echo "run.sh: $bin is not built yet" >&2
    exit 1
fi
exec "$bin" "$@"
