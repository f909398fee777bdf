#!/usr/bin/env bash
# Starts the real executable under Xvfb on a demo sandbox machine, finds its
# window, closes it with Esc and expects the program to end.
set -euo pipefail
bin=${1:?usage: smoke.sh BIN_DIR SOURCE_DIR}
src=${2:?}
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

work=$(mktemp -d)
display=:$(( 90 + RANDOM % 400 ))
cleanup() { kill "$app" "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

"$src/scripts/make-demo-machine.sh" "$work/machine" >/dev/null
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1
cd "$work/machine/work"
DISPLAY=$display KAVRINO_MACHINE=$work/machine QT_QPA_PLATFORM=xcb "$bin/Kavrino" & app=$!

window=""
for _ in $(seq 50); do
  window=$(DISPLAY=$display xdotool search --name '^OrvaldeMaker$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no window titled OrvaldeMaker"; exit 1; }
echo "window $window is up"
if [ -n "${KAVRINO_SCREENSHOT:-}" ]; then
  DISPLAY=$display import -window root "$KAVRINO_SCREENSHOT"
fi

DISPLAY=$display xdotool windowactivate --sync "$window" key --clearmodifiers Escape 2>/dev/null ||
  DISPLAY=$display xdotool key --window "$window" Escape
for _ in $(seq 50); do
  kill -0 "$app" 2>/dev/null || { wait "$app"; echo "program ended"; exit 0; }
  sleep 0.2
done
echo "program did not end on Esc"; exit 1
