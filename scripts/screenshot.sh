#!/usr/bin/env bash
# Runs a command on a private virtual X screen and saves a picture of that screen:
#
#   scripts/screenshot.sh [--wait SECONDS] OUT.png -- COMMAND [ARGS...]
#
# The screen is 1280x800 with 24-bit colour (xvfb-run picks a free display number). After
# SECONDS (default 3) the whole root window is captured with ImageMagick's import, then the
# command and whatever it started are stopped. Exits non-zero when no picture was written.
set -euo pipefail

usage() {
  echo "usage: $0 [--wait SECONDS] OUT.png -- COMMAND [ARGS...]" >&2
  exit 2
}

# Inside the virtual screen: start the command in a process group of its own, so that
# stopping it also stops its children, wait, capture, stop.
capture_inside() {
  local wait_seconds=$1 out=$2
  shift 2
  set -m
  "$@" &
  local pid=$!
  set +m
  sleep "$wait_seconds"
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || true
    echo "$0: the command ended before the capture" >&2
    return 1
  fi
  local status=0
  import -window root "$out" || status=$?
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 -- "-$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return "$status"
}

if [ "${1:-}" = "--inside" ]; then
  shift
  capture_inside "$@"
  exit
fi

wait_seconds=3
if [ "${1:-}" = "--wait" ]; then
  [ $# -ge 2 ] || usage
  wait_seconds=$2
  shift 2
fi
[[ "$wait_seconds" =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
[ $# -ge 3 ] && [ "$2" = "--" ] || usage
out=$(realpath -m -- "$1")
shift 2

for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

rm -f -- "$out"
xvfb-run -a -s "-screen 0 1280x800x24" "$(realpath "$0")" --inside "$wait_seconds" "$out" "$@" || true
[ -s "$out" ] || { echo "$0: no picture was written to $out" >&2; exit 1; }
echo "$out"
