#!/usr/bin/env bash
# The soak: a compressed event night of MINUTES (30 unless given) run against the
# benchmarks' build of jexo under Xvfb, with phones, an operator, a SIGKILL every
# one to three minutes and a disk that fills up once (bench/soak.py says what it
# checks). Needs root, to mount a small tmpfs for the data folder. Not part of
# bench/run: it takes half an hour.
#   bench/soak.sh [MINUTES]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

jexo_install_packages "${JEXO_BENCH_PACKAGES[@]}" ffmpeg xvfb xauth libgl1-mesa-dri \
    dbus-daemon at-spi2-core python3-pyatspi x11-utils
cd "$JEXO_ROOT"
jexo_build_bench
exec xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/soak.py \
    --jexo build-bench/platform/qt/jexo --minutes "${1:-30}"
