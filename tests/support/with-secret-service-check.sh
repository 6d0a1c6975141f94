#!/bin/sh
# Checks tests/support/with-secret-service.sh: the command it runs must find the private keyring
# ready at its first instruction (the Secret Service's name owned, the default alias naming a
# collection) and only one keyring daemon on its bus. Each start is a race with the daemon, so
# several starts are checked.
set -u
wrapper="$(dirname "$0")/with-secret-service.sh"

check='
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" ||
  { echo "the Secret Service had no owner yet"; exit 1; }
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.ReadAlias string:default |
  grep -q "object path \"/org/freedesktop/secrets/collection/" ||
  { echo "the default collection did not exist yet"; exit 1; }
daemons=$(pgrep -c -f "gnome-keyring-daemon.*$HOME" || true)
[ "${daemons:-0}" -le 1 ] || { echo "$daemons keyring daemons"; exit 1; }
'

for run in 1 2 3 4 5 6; do
  "$wrapper" sh -c "$check"
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 0 ] || { echo "start $run failed"; exit 1; }
done
echo "6 starts ready at once"
