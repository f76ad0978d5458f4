#!/usr/bin/env bash
# Start-up benchmark (not a test): builds the bare WebKitGTK baseline, then compares launch to first
# contentful paint and memory against the given app (a release build with the production page).
#   bench/startup.sh [varnholm-binary] [rounds]   (needs a display: run under xvfb-run -a dbus-run-session)
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build/release/src/app/varnholm}"
rounds="${2:-7}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cc -O2 -Wall -Wextra -Werror -o "$out/startup_bare" bench/startup_bare.c $(pkg-config --cflags --libs webkit2gtk-4.1)
node bench/startup.mjs "$app" "$out/startup_bare" "$rounds"
