# Sourced by the Ardour scripts: a throw-away home for Ardour with the bundle installed and indexed
# by Ardour's own VST3 scanner, and the runner of Ardour's Lua session tool.
#
#   ardour_home WORK BUNDLE     HOME=WORK/home, the bundle in HOME/.vst3
#   ardour_lua SCRIPT LAST LOG  runs SCRIPT with ardour7-lua; fails unless LAST ends the output

ardour_home() {
  local work=$1 bundle
  bundle=$(cd "$2" && pwd)
  # Ardour's settings and plug-in cache and the plug-in's own files go to a throw-away home.
  export HOME=$work/home
  mkdir -p "$HOME/.vst3"
  cp -r "$bundle" "$HOME/.vst3/"
  local installed
  installed="$HOME/.vst3/$(basename "$bundle")"
  # Ardour takes the scanner's cache as current only if the module is older than it in whole
  # seconds: a bundle copied within the second of the scan reads as changed and is left out.
  find "$installed" -exec touch -d "@$(($(date +%s) - 10))" {} +

  local scan
  scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -v -f "$installed" 2>&1) || {
    echo "$scan"
    echo "Ardour's scanner failed on the bundle"
    return 1
  }
  if ! grep -q "Found Plugin: VELKON Lumora" <<<"$scan"; then
    echo "$scan"
    echo "Ardour's scanner did not index the plug-in"
    return 1
  fi
}

# Ardour's Lua tool does not always fail on an error, so each script ends by printing its last word.
ardour_lua() {
  local script=$1 last=$2 log=$3
  local status=0
  timeout 300 ardour7-lua "$script" >"$log" 2>&1 || status=$?
  grep -v "new MIDI buffer of size" "$log"
  if [ "$status" -ne 0 ] || [ "$(tail -n 3 "$log" | grep -cx "$last")" -eq 0 ]; then
    echo "$(basename "$script") failed (exit status $status)"
    return 1
  fi
}
