#!/bin/sh
# Runs a test on an X server: the one DISPLAY names (tools/test.sh starts one
# under xvfb-run for the whole run), or a virtual one of its own otherwise.
if [ -n "$DISPLAY" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
