#!/usr/bin/env bash
# Sets up, builds and starts Trovella.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
exec build/bin/trovella
