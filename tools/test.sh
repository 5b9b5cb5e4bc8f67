#!/usr/bin/env bash
# Sets up, builds and runs every test: headless on the offscreen platform,
# and the tests labelled "xcb" (keyboard shortcuts, focus) on the xcb platform
# of one virtual X server that xvfb-run starts for the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export QT_QPA_PLATFORM=offscreen
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)"
