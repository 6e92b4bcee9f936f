#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $BUILD_DIR) with
# $JOBS parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
# Paths relative to the checkout let ccache share results between checkouts.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
