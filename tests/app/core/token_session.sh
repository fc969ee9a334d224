#!/usr/bin/env bash
# Runs one scenario of the token store test in private D-Bus sessions with a keyring of their own, in a home of its
# own: token_session.sh <test program> unlocked|persisted|no_service|locked
set -euo pipefail
program=$1
scenario=$2

home=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

keyring_session=$(dirname "$0")/../../support/keyring_session.sh
# in_session <keyring: unlocked|locked> <test filter>: one D-Bus session with the keyring daemon, then the test.
in_session() {
  bash "$keyring_session" "$1" "$program" --gtest_filter="$2"
}

case "$scenario" in
  unlocked)
    (unset DISPLAY; in_session unlocked 'UnlockedKeyring.TokenCommands*') ;;
  persisted)
    (unset DISPLAY; in_session unlocked 'UnlockedKeyring.StoresForALaterSession')
    (unset DISPLAY; in_session unlocked 'UnlockedKeyring.ReadsWhatAnEarlierSessionStored') ;;
  no_service)
    env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS "$program" --gtest_filter='NoSecretService.*' ;;
  locked)
    # The keyring made and locked in a first session; the second shows its unlock prompt on a private display.
    (unset DISPLAY; in_session unlocked 'UnlockedKeyring.StoresForALaterSession')
    exec {display_fd}< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 640x480x24 2>/dev/null & echo "pid $!"; wait)
    read -r _ xvfb_pid <&"$display_fd"
    read -r display_number <&"$display_fd"
    DISPLAY=:$display_number in_session locked 'LockedKeyring.*' ;;
  *)
    echo "unknown scenario: $scenario" >&2
    exit 2 ;;
esac
