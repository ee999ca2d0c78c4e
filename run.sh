#!/usr/bin/env bash
# ./run.sh [FILE.pdf]        installs what is missing, builds the two programs, starts the window
# ./run.sh cli ARGS          the same, then runs folivex-cli with ARGS
# ./run.sh install [PREFIX]  the same build, then installs folivex, folivex-cli, the desktop entry
#                            and the icon under PREFIX (default ~/.local)
#
# Only the programs and the libraries they use are built (./test.sh builds everything). The
# programs run in the folder this script was started from, so relative paths in ARGS are the
# user's. FOLIVEX_RUN_DRY=1 prints the commands instead of running them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/build"
targets=(folivex folivex-cli)

# The dry run's lines go to the caller's stdout whatever a command's own output is sent to.
exec 3>&1
run() {
    if [ -n "${FOLIVEX_RUN_DRY:-}" ]; then
        echo "run:$(printf ' %q' "$@")" >&3
    else
        "$@"
    fi
}

run "$here/scripts/install-deps.sh" >&2
run cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOLIVEX_BUILD_APP=ON >/dev/null
run cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >&2

case "${1:-}" in
cli)
    shift
    bin="$build/src/app/folivex-cli"
    ;;
install)
    prefix="${2:-$HOME/.local}"
    # A relative prefix is the user's too.
    case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
    run cmake --install "$build" --prefix "$prefix" >&2
    if [ -z "${FOLIVEX_RUN_DRY:-}" ]; then
        if command -v update-desktop-database >/dev/null; then
            update-desktop-database -q "$prefix/share/applications" || true
        fi
        case ":$PATH:" in
        *":$prefix/bin:"*) ;;
        *) echo "run.sh: add $prefix/bin to PATH to start folivex and folivex-cli by name" >&2 ;;
        esac
    fi
    exit 0
    ;;
*)
    bin="$build/src/app/folivex"
    ;;
esac

if [ -n "${FOLIVEX_RUN_DRY:-}" ]; then
    echo "run:$(printf ' %q' "$bin" "$@")"
    echo "in: $PWD"
    exit 0
fi
if [ ! -x "$bin" ]; then
    echo "run.sh: $bin is not built yet" >&2
    exit 1
fi
exec "$bin" "$@"
