#!/usr/bin/env bash
# The long form of the crash test (tests/fault/tst_crash.cpp): KILLS kills
# (default 250) of each kind -- while editing, importing and exporting -- and
# the figures of each kind. From the top folder, after building:
#   bash bench/crash.sh [KILLS] [BUILD-FOLDER]
set -euo pipefail
kills=${1:-250}
build=$(cd "${2:-build}" && pwd)
export QT_QPA_PLATFORM=offscreen TROVELLA_KILLS=$kills TROVELLA_CLI=$build/bin/trovella-cli
# Hundreds of kills take longer than Qt Test gives a test function by default.
export QTEST_FUNCTION_TIMEOUT=7200000
"$build/tests/tst_crash" -maxwarnings 0 | grep -E "QINFO|QWARN|FAIL|Loc|Totals"
