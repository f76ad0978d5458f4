#!/usr/bin/env bash
# Bridge round-trip benchmark (not a test).   bench/ipc.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
VARNHOLM_APP="$(realpath "${1:-build/dev}/src/app/varnholm")" node bench/ipc.mjs
