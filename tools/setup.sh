#!/usr/bin/env bash
# Installs the Debian packages Trovella needs and builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=$(while read -r p; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done < tools/packages.txt)
if [ -n "$missing" ]; then
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
