#!/bin/sh
# Runs a test against the real Secret Service: a private D-Bus session with an unlocked
# gnome-keyring, torn down with the session when the test ends.
set -e
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "dbus-run-session or gnome-keyring-daemon missing: run scripts/install-deps" >&2
  exit 1
fi
# gnome-keyring keeps its control socket under ~/.cache and the keyrings under the data folder.
mkdir -p "${HOME:?}/.cache" "${XDG_DATA_HOME:-$HOME/.local/share}/keyrings"
exec dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' sh "$@"
