#!/usr/bin/env bash
# Runs a test program in real windows: a private Xvfb display with openbox as
# the window manager (bare Xvfb makes JUCE's windows fail). openbox starts the
# program once it manages the screen and exits after it; the program's output
# and exit status are passed on.
#   run-under-x.sh <program> [arguments...]
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  echo '#!/bin/sh'
  printf '%q ' "$@"
  echo "> '$work/log' 2>&1"
  echo "echo \$? > '$work/status'"
  echo 'openbox --exit'
} > "$work/run"
chmod +x "$work/run"

# xvfb-run -a takes the first display number without a lock file, so two
# tests starting together can pick the same one: the loser's display refuses
# openbox and the program never starts. Only then is it tried again; a program
# that started keeps its one result.
for attempt in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1280x800x24" openbox --startup "$work/run" >"$work/x-log" 2>&1 || true
  [ -e "$work/log" ] && break
  sleep "0.$((RANDOM % 9 + 1))"
done

cat "$work/log" 2>/dev/null || true
[ -s "$work/status" ] || { cat "$work/x-log" >&2; echo "run-under-x: the program did not run" >&2; exit 1; }
exit "$(cat "$work/status")"
