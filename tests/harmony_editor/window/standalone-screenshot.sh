#!/usr/bin/env bash
# Starts the plug-in's Standalone build on the current X display (run it under
# tests/ui/window/run-under-x.sh), waits until its window shows the editor,
# saves a screenshot of that window and checks that the program is still
# running. A home folder of its own keeps its settings and presets away from
# the real one.
#   standalone-screenshot.sh <Standalone program> <picture.png>
set -euo pipefail
program=$1
picture=$2
home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

HOME=$home "$program" > "$home/log" 2>&1 &
pid=$!

# Polled rather than "search --sync": a search gives up with an X error when
# a window it is looking at vanishes, as happens while the program starts on a
# busy machine.
window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Sonvero$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { echo "no Sonvero window appeared"; cat "$home/log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")" # WIDTH, HEIGHT, X, Y
echo "window $WIDTH x $HEIGHT at $X,$Y"

# The editor has painted once its amber accents (knob arcs, sliders) show.
amber() {
  import -window root "$home/shot.png"
  convert "$home/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$home/window.png"
  convert "$home/window.png" -fill black +opaque '#FFB627' -fill white -opaque '#FFB627' \
    -format '%[fx:round(mean*w*h)]' info:
}
painted=0
for _ in $(seq 100); do
  if [ "$(amber)" -gt 2000 ]; then painted=1; break; fi
  sleep 0.1
done
mkdir -p "$(dirname "$picture")"
cp "$home/window.png" "$picture"
echo "screenshot: $picture"

[ "$painted" = 1 ] || { echo "the editor did not paint"; exit 1; }
[ "$WIDTH" -ge 784 ] || { echo "window narrower than the editor: $WIDTH"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "the program ended"; cat "$home/log"; exit 1; }
