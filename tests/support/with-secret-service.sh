#!/bin/sh
# Runs a command inside a private Secret Service: a temporary HOME, its own D-Bus session and a
# GNOME Keyring daemon whose login keyring is created there and unlocked. Nothing reaches the
# user's own keyring or session. The folder is removed afterwards; the command's status is kept.
# Exits 77 (skipped) when the tools are not installed.
#   tests/support/with-secret-service.sh COMMAND [ARGUMENT...]
set -u

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

home="$(mktemp -d "${TMPDIR:-/tmp}/varno-keyring.XXXXXX")" || exit 1
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export HOME="$home"
# The test programs touch a keyring only when this says it is a private one.
export VARNO_PRIVATE_SECRET_SERVICE=1

dbus-run-session -- sh -c \
  'printf x | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
  sh "$@"
status=$?

# The keyring daemon leaves when its bus goes away, and may still be writing as it does.
tries=0
while ! rm -rf "$home" 2>/dev/null && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
exit "$status"
