#!/usr/bin/env bash
# Runs a program in a D-Bus session of its own whose keyring daemon holds the secret service before the program
# starts, and stops that daemon after it: keyring_session.sh unlocked|locked program [arguments...]
set -euo pipefail
if [ "${ZP_IN_KEYRING_SESSION:-}" != 1 ]; then
  ZP_IN_KEYRING_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
unset ZP_IN_KEYRING_SESSION
mode=${1:?usage: keyring_session.sh unlocked|locked program [arguments...]}
shift

if [ "$mode" = unlocked ]; then
  printf %s pw | env -u DISPLAY gnome-keyring-daemon --unlock --components=secrets >/dev/null
else
  env -u DISPLAY gnome-keyring-daemon --start --components=secrets >/dev/null
fi

# The daemon takes its bus name after it has forked. A request before that makes D-Bus start a second daemon, which
# outlives the session and keeps the caller's output open.
service_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}' ||
    true
}
keyring=""
for _ in $(seq 600); do
  keyring=$(service_pid)
  [ -n "$keyring" ] && break
  sleep 0.1
done
if [ -z "$keyring" ]; then
  echo "keyring_session.sh: the keyring daemon did not take the secret service within 60 s" >&2
  exit 1
fi

status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null || true
exit "$status"
