#!/usr/bin/env bash
# Start-up benchmark (not a test): builds the bare WebKitGTK baseline, then compares cold starts.
#   bench/startup.sh [build-dir] [runs]      (needs a display: run under xvfb-run -a dbus-run-session)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
runs="${2:-7}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cc -O2 -o "$out/startup_bare" bench/startup_bare.c $(pkg-config --cflags --libs webkit2gtk-4.1)
node bench/startup.mjs "$build/src/app/varnholm" "$out/startup_bare" page-dist/test "$runs"
