#!/usr/bin/env bash
# Builds the Debian package build/package/trovella_VERSION_amd64.deb: the
# packages of tools/packages.txt, the build, then CPack's DEB generator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package
ls -l build/package/*.deb
