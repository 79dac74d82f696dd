#!/usr/bin/env bash
# The editor's window sizes in Ardour's interface, checked by hand (it takes minutes and needs
# Debian's Ardour 7, Xvfb, xdotool, xwininfo, xlogo and python3 with numpy and PIL; it is not part
# of the test command).
#
#   ArdourGuiSizes.sh BUNDLE [OUT_DIR]
#
# A private X server and a throw-away home; a session with the plug-in on a stereo track on the
# dummy backend (ArdourGuiSession.lua); Ardour's interface at a scale of 150 %, so that the editor
# is drawn at a content scale of 1.5. Four Ardour processes, each opening the editor from the
# mixer strip as a window never opened before, choose sizes from the editor's own settings menu
# (Window Size), drag its resize corner and size Ardour's plug-in window:
#   1. opens at 100 % (cold); 150, 100, 125, 75, 150, 75; saves the session at 75;
#   2. opens at 75 % (cold); 150; saves the session at 150;
#   3. opens at 150 % (cold); 75, 90; saves the session at 90;
#   4. opens at 90 % (cold); 150; the corner grip dragged in one move far past the corner of the
#      smallest size and let go (75 % wanted); three times Ardour's window sized to hold the
#      editor at 200 %, then 75 from the menu; Ardour's window sized to 600 x 400 pixels, below
#      the editor's smallest size (75 % wanted).
# Ardour keeps the size its plug-in window opened at as that window's minimum: asked to go below
# it from above it (a menu choice, a fast corner drag), it grants the size and then lays the
# window out again at the minimum, and the editor asks once more. Each size visited is compared,
# pixel by pixel, with the cold open at that size (100 after 150; 150 from 100, 75 and 90; 75 from
# 125 and from 150 in both windows, by the corner, and after Ardour's window at 200 %). The trim row's meters and values and the bottom bar's clipper and CPU readouts
# are left out: the backend's noise keeps them moving. Each pair is compared twice: as settled,
# where a part painted again on its own since (a knob the pointer passed, the wood under the
# closed menu) may differ by up to 2 levels, JUCE's renderer sampling art it scales as it draws
# from the first pixel of each run it paints; and once a window put over the editor and taken away
# has made it paint its whole window again, where nothing may differ. The script prints, per shot,
# the size the window reached, and per case the pixels that differ; it fails when a size chosen is
# not the size reached or a pair differs beyond that.
#
# Windows, the mixer strip, the menu, sizes and the saved session are polled for until a deadline
# that only a hang reaches. That the editor has settled only its pixels tell: a shot counts once
# two shots a second apart are identical (live readouts aside), so a part that stayed wrong for a
# whole second would pass for settled and then show up as a difference.
#
# The shots (NAME.png), the differences marked in magenta (diff-NAME.png) and Ardour's logs stay
# in OUT_DIR (a new folder under /tmp unless given).
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 BUNDLE [OUT_DIR]"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$(mktemp -d /tmp/ardour-gui-sizes.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/ArdourHome.sh"
ardour_home "$work" "$1"

export LUMORA_DAW_DIR=$here LUMORA_SESSION=$work/session
ardour_lua "$here/ArdourGuiSession.lua" saved "$work/session.log" >"$work/session.out" || {
  cat "$work/session.out"
  exit 1
}

# Ardour's settings: no first-run wizard, the dummy backend started with the session, its
# interface at 150 % (font-scale is 1024 per percent), the announcements left alone.
scale=1.5
config=$HOME/.config/ardour7
mkdir -p "$config"
touch "$config/.a7"
cat >"$config/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Pink Noise" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="$(date +%s)">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
cat >"$config/ui_config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="$(/usr/bin/python3 -c "print(round(1024 * 100 * $scale))")"/>
  </UI>
</Ardour>
EOF

# A display of our own, large enough for the editor at 200 % with Ardour's toolbar above it. Its
# number is the first free one from 200 up: left to itself Xvfb takes the lowest free number,
# often :0, where a program started without DISPLAY connects and then dies with this server. A
# number taken between the look at its lock and the start makes Xvfb exit, and the next is tried.
display=
for n in $(seq 200 299); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  exec {displayfd}<> <(:)
  Xvfb ":$n" -displayfd "$displayfd" -screen 0 3400x2600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  # Xvfb writes the number once it takes connections, or exits.
  until read -r -t 1 -u "$displayfd" display || ! kill -0 "$xvfb" 2>/dev/null; do :; done
  exec {displayfd}<&-
  [ -n "$display" ] && break
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
[ -n "$display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display

echo "shots in $out"
/usr/bin/python3 "$here/ArdourGuiSizes.py" "$LUMORA_SESSION/lumora.ardour" "$out" "$scale"
