#!/bin/sh
# The window with one file open, on a virtual display (xvfb-run): how long after the open the
# first thumbnail and the last one arrived (the window logs both), and the window's peak
# resident size once every thumbnail is in (VmHWM of the process).
#
#   bench/thumbs_window.sh FOLIVEX [SOURCE.pdf] [TIMEOUT_SECONDS]
#
# FOLIVEX is the window's binary; it is copied into a temporary folder so that its log and
# thumbnails stay there (a portable install), removed at the end. SOURCE defaults to the
# 2,415-page manual of the corpus.
set -eu

app=${1:?usage: thumbs_window.sh FOLIVEX [SOURCE.pdf] [TIMEOUT_SECONDS]}
here=$(cd "$(dirname "$0")" && pwd)
source=${2:-$here/../../shared/corpus/big-2415p-r-fullrefman.pdf}
timeout=${3:-1200}
command -v xvfb-run >/dev/null || { echo "needs xvfb-run" >&2; exit 2; }
[ -f "$source" ] || { echo "no source file $source" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app" "$work/run"
chmod 700 "$work/run"
cp "$app" "$work/app/folivex"
log="$work/app/Log/log1.txt"

# The file is named twice: the first open pays for the program's own start (Qt, fontconfig);
# the second one, in a window that is up, is what a user opening a file sees.
XDG_RUNTIME_DIR="$work/run" xvfb-run -a "$work/app/folivex" "$source" "$source" >/dev/null 2>&1 &
waited=0
while ! grep -q "All thumbnails" "$log" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if [ "$waited" -ge "$timeout" ]; then
        echo "no end of thumbnails after $timeout s" >&2
        break
    fi
done
pid=$(pgrep -f "^$work/app/folivex" | head -n 1 || true)
echo "$(basename "$source"):"
grep -E "First thumbnail|All thumbnails" "$log" | sed 's/^/  /' || true
if [ -n "$pid" ]; then
    echo "  peak resident: $(awk '/VmHWM/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$pid/status")," \
        "now: $(awk '/VmRSS/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$pid/status")"
fi
