#!/bin/sh
# Runs a command inside a private Secret Service: a temporary HOME, its own D-Bus session and a
# GNOME Keyring daemon whose login keyring is created there and unlocked. Nothing reaches the
# user's own keyring or session. The folder is removed afterwards; the command's status is kept.
# Exits 77 (skipped) when the tools are not installed.
#   tests/support/with-secret-service.sh COMMAND [ARGUMENT...]
set -u

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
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

# The daemon returns from --unlock before it owns its bus name and before the login collection
# exists; a command that asked sooner would have the bus start a second daemon, without that
# collection. So the command starts only once the name has its owner (asked without starting
# anything) and the default alias names a collection, for at most ten seconds.
wait_for_keyring='
tries=0
while :; do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q "boolean true" &&
     dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
       org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
       grep -q "object path \"/org/freedesktop/secrets/collection/"; then
    break
  fi
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "with-secret-service: the private keyring did not answer within 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
'

dbus-run-session -- sh -c \
  'printf x | gnome-keyring-daemon --unlock --components=secrets >/dev/null
   eval "$0" || exit 1
   exec "$@"' \
  "$wait_for_keyring" "$@"
status=$?

# The keyring daemon leaves when its bus goes away, and may still be writing as it does.
tries=0
while ! rm -rf "$home" 2>/dev/null && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
exit "$status"
