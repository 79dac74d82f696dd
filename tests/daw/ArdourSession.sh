#!/usr/bin/env bash
# The built bundle in a real DAW: Debian's Ardour 7 without its interface (its Lua session tool on
# the dummy audio backend, which plays pink noise into the track). Ardour's own VST3 scanner must
# index the bundle; a first process builds a session around the plug-in and saves it
# (ArdourBuildSession.lua), a second loads it as a user reopening it would (ArdourReloadSession.lua).
#
#   ArdourSession.sh BUNDLE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/ArdourHome.sh"
ardour_home "$work" "$1"

export LUMORA_DAW_DIR=$here LUMORA_SESSION=$work/session
half() { ardour_lua "$here/$1" "$2" "$work/$1.log"; }
half ArdourBuildSession.lua saved
half ArdourReloadSession.lua reloaded
echo "Ardour: passed"
