#!/bin/sh
# Runs a test on a private D-Bus session bus, torn down with the session when the test ends.
set -e
if ! command -v dbus-run-session >/dev/null 2>&1; then
  echo "dbus-run-session missing: run scripts/install-deps" >&2
  exit 1
fi
exec dbus-run-session -- "$@"
