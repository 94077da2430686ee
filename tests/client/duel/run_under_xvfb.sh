#!/bin/sh
# Runs a test program on a virtual X display. Without xvfb-run the test is
# skipped (exit 77), except on CI, where a missing display server fails it.
if ! command -v xvfb-run >/dev/null 2>&1; then
  if [ -n "$CI" ]; then
    echo "xvfb-run is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
  echo "Skipped: xvfb-run is not installed"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
