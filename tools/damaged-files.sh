#!/usr/bin/env bash
# The long form of the damaged-files test: trovella-cli check, list, export
# and report over many damaged collections, with trovella-cli built under
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan), a timeout
# per run. Prints the figures: files, runs, outcomes, hangs, crashes,
# sanitizer reports, wrong answers. Then as many damaged picture files of
# every format through the decoder program (tests/damage/tst_damaged_pictures).
#   bash tools/damaged-files.sh [FILES] [JOBS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1100}
jobs=${2:-8}
seed=${3:-20261221}
san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$san -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
cmake --build build-asan -j"$(nproc)" --target trovella-cli tst_damaged_files
# Leaks at exit are not memory errors (Qt keeps some allocations to the end).
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
# One test function runs every file: lift Qt Test's limit of five minutes.
export QTEST_FUNCTION_TIMEOUT=7200000
DAMAGE_FILES=$files DAMAGE_JOBS=$jobs DAMAGE_SEED=$seed DAMAGE_TIMEOUT=120 \
  TROVELLA_CLI="$PWD/build-asan/bin/trovella-cli" \
  build-asan/tests/tst_damaged_files -maxwarnings 0
# Damaged pictures through the decoder program (its own build: the decoder
# runs under a memory limit that leaves no room for a sanitizer's shadow).
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target trovella-decoder tst_damaged_pictures
DAMAGE_PICTURES=$files DAMAGE_JOBS=$jobs DAMAGE_SEED=$seed \
  TROVELLA_DECODER="$PWD/build/bin/trovella-decoder" build/tests/tst_damaged_pictures -maxwarnings 0
