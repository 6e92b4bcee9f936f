#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the main job on a small
# bundled input. Output goes to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
mkdir -p out/demo
# The most complete program built so far; replaced by the pipeline once it exists.
# psi_simple: a torus of 1 536 faces with a cross field along its principal
# directions; the per-vertex (u, v) go to out/demo/torus.uv (matrix binary file).
./build/shell/tessaline prog=psi_simple in_mesh=tests/data/psi/demo_torus.obj in_ff=tests/data/psi/demo_torus.ff \
  out_psi=out/demo/torus | tail -n 12
echo "demo output folder: out/demo"
