#!/usr/bin/env bash
# Sets up, builds and runs every test (headless: the offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
