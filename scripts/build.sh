#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $BUILD_DIR) with
# $JOBS parallel jobs (default: all cores): every target, or only those named
# in $BUILD_TARGETS (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
# Paths relative to the checkout let ccache share results between checkouts.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" "${targets[@]}"
