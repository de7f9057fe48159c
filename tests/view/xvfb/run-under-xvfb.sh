#!/bin/sh
# Runs a test program under a private X server; exit 77 (skipped) when xvfb-run or
# xdotool is missing.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "xdotool is missing: skipped"; exit 77; }
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
