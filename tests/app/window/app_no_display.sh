#!/usr/bin/env bash
# The product without any display: exit code 101 and the start error on stderr, nothing else.
#   app_no_display.sh <program>
set -euo pipefail
program=${1:?usage: app_no_display.sh program}
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY NO_AT_BRIDGE=1 "$program" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101" >&2; exit 1; }
[ "$message" = "Fehler beim Start von Zirpomat: keine X11-Anzeige erreichbar" ] || { echo "message: $message" >&2; exit 1; }
