#!/usr/bin/env bash
# Installs everything the build, the tests and the app need on Debian 12.
# Idempotent: packages already present are skipped, so a second run costs a dpkg query.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev clang-format
    # library dependencies
    zlib1g-dev libjpeg62-turbo-dev libopenjp2-7-dev libpng-dev libssl-dev
    # platform layers and the window
    libcairo2-dev libfontconfig-dev qt6-base-dev qt6-svg-dev libgl-dev
    # fonts the system-font layer substitutes for the standard 14
    fonts-liberation2 fonts-urw-base35 fonts-ipafont-gothic
    # Adobe's published CMaps, the source of the built-in Japanese CMap tables
    poppler-data
    # tests, references and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev qpdf poppler-utils xvfb xauth jbig2dec
    # Type 1 fonts (PFB) with their AFM metrics for the font program tests
    tex-gyre
    # checking the desktop entry that the install puts in place
    desktop-file-utils
    # published glyph list used to build the embedded resource
    python3-fonttools
    # Unicode Character Database: NFKC tables for passwords, made at build time
    unicode-data
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
