#!/usr/bin/env bash
# Installs what is missing, builds Release and remeshes a small bundled input
# with the whole pipeline. Output goes to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
mkdir -p out/demo
# A torus of 1 536 faces with a cross field along its principal directions
# (frame length 0.25). scale=5.36 puts the quad edges about 5.36 x 0.25 = 1.34
# apart, three triangle edge lengths: 56 quads, all regular.
./build/shell/tessaline prog=pipeline in_mesh=tests/data/psi/demo_torus.obj in_ff=tests/data/psi/demo_torus.ff \
  scale=5.36 out_quad=out/demo/torus_quad.obj | grep -e "-- time of" -e "SR triangle number"
echo "quad mesh:     out/demo/torus_quad.obj"
echo "feature lines: out/demo/torus_quad.obj.fl"
