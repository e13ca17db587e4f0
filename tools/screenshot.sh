#!/usr/bin/env bash
# The README's picture: the real host window on a demo board, grabbed from the X server.
#   tools/screenshot.sh [OUT.png]        (default docs/board.png; needs `make native` first)
# It opens build/src/inkora (INKORA_BIN to name another) on a private Xvfb display with openbox
# (SCREENSHOT_DISPLAY=:N to choose the display), on a fresh home whose board file holds a small
# lesson (tools/screenshot-board.mjs), switches it to fullscreen, waits until the picture stops
# changing and writes it as a PNG. No part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-docs/board.png}
BIN=${INKORA_BIN:-$PWD/build/src/inkora}
GRAB=${INKORA_GRABBER:-$PWD/build/tools/screen_grab}
# Small enough for a front page, wide enough for the rail and the dock side by side.
SCREEN_W=1280
SCREEN_H=720
# How long the window may take to appear and its board to settle.
WINDOW_WAIT_S=30
SETTLE_WAIT_S=30

for f in "$BIN" "$GRAB"; do
  [ -x "$f" ] || { echo "screenshot: $f is missing (make native)" >&2; exit 1; }
done

home=$(mktemp -d -t inkora-shot.XXXXXX)
XVFB_PID= WM_PID= HOST_PID=
# Each child is waited for, so none is left behind as a zombie.
cleanup() {
  local pid
  for pid in $HOST_PID $WM_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$home"
  return 0
}
trap cleanup EXIT

if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
  display=$SCREENSHOT_DISPLAY
else
  n=$((90 + RANDOM % 100))
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  display=":$n"
fi
Xvfb "$display" -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
WM_PID=$!
sleep 0.5

mkdir -p "$home/data/com.brenlow.inkora" "$home/Pictures"
node tools/screenshot-board.mjs board >"$home/data/com.brenlow.inkora/boards.json"
HOME=$home XDG_DATA_HOME=$home/data INKORA_GPU=0 "$BIN" >"$home/host.log" 2>&1 &
HOST_PID=$!

window=
for _ in $(seq $((WINDOW_WAIT_S * 10))); do
  window=$(xdotool search --onlyvisible --pid "$HOST_PID" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: no window appeared" >&2; cat "$home/host.log" >&2; exit 1; }

# Fullscreen, as on a classroom TV: the window is then the whole screen, without the frame.
sleep 1
xdotool windowactivate --sync "$window" key F11
# The pointer rests off the board's buttons, so no hover look is caught.
xdotool mousemove $((SCREEN_W / 2)) $((SCREEN_H / 3))

# The window's rectangle on the screen, as X, Y, WIDTH and HEIGHT.
grab() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  "$GRAB" "$X" "$Y" "$WIDTH" "$HEIGHT"
}
# Settled: two grabs a second apart alike, after the window has had a moment to draw.
sleep 2
last=
for _ in $(seq "$SETTLE_WAIT_S"); do
  now=$(grab | md5sum)
  [ "$now" = "$last" ] && break
  last=$now
  sleep 1
done
[ "$now" = "$last" ] || echo "screenshot: the picture kept changing; taking the last one" >&2

eval "$(xdotool getwindowgeometry --shell "$window")"
mkdir -p "$(dirname "$OUT")"
"$GRAB" "$X" "$Y" "$WIDTH" "$HEIGHT" | node tools/screenshot-board.mjs png "$WIDTH" "$HEIGHT" >"$OUT"
echo "screenshot: $OUT (${WIDTH} × ${HEIGHT} px)"
