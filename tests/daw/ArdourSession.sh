#!/usr/bin/env bash
# The built bundle in a real DAW: Debian's Ardour 7 without its interface (its Lua session tool on
# the dummy audio backend, which plays pink noise into the track). Ardour's own VST3 scanner must
# index the bundle; a first process builds a session around the plug-in and saves it
# (ArdourBuildSession.lua), a second loads it as a user reopening it would (ArdourReloadSession.lua).
#
#   ArdourSession.sh BUNDLE
set -euo pipefail

bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ardour's settings and plug-in cache and the plug-in's own files go to a throw-away home.
export HOME=$work/home
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"
installed="$HOME/.vst3/$(basename "$bundle")"
# Ardour takes the scanner's cache as current only if the module is older than it in whole
# seconds: a bundle copied within the second of the scan reads as changed and is left out.
find "$installed" -exec touch -d "@$(($(date +%s) - 10))" {} +

scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -v -f "$installed" 2>&1) || {
  echo "$scan"
  echo "Ardour's scanner failed on the bundle"
  exit 1
}
if ! grep -q "Found Plugin: VELKON Lumora" <<<"$scan"; then
  echo "$scan"
  echo "Ardour's scanner did not index the plug-in"
  exit 1
fi

export LUMORA_DAW_DIR=$here LUMORA_SESSION=$work/session
# Each half ends by printing its last word; Ardour's Lua tool does not always fail on an error.
half() {
  local script=$1 last=$2 log=$work/$1.log
  local status=0
  timeout 300 ardour7-lua "$here/$script" >"$log" 2>&1 || status=$?
  grep -v "new MIDI buffer of size" "$log"
  if [ "$status" -ne 0 ] || [ "$(tail -n 3 "$log" | grep -cx "$last")" -eq 0 ]; then
    echo "$script failed (exit status $status)"
    exit 1
  fi
}
half ArdourBuildSession.lua saved
half ArdourReloadSession.lua reloaded
echo "Ardour: passed"
