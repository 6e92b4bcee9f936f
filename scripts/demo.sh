#!/usr/bin/env bash
# Installs what is missing, builds the one program the demo runs (Release) and
# remeshes a bundled CAD part with its feature lines at a quad count. Output
# goes to out/demo/; scripts/render_quads.py draws it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_TARGETS=tessaline bash scripts/build.sh
mkdir -p out/demo
# rotor: a machined part of 1 200 triangles, genus 1, with 9 feature lines and
# a cross field aligned to them (tests/data/cad, CC0). quads=1500 asks for
# about 1 500 quads; the run prints the scale it chose and ends with its
# summary (quads, quality, irregular vertices, feature lines kept).
./build/shell/tessaline prog=pipeline in_mesh=tests/data/cad/rotor.off in_ff=tests/data/cad/rotor.ff \
  in_fl=tests/data/cad/rotor.fl quads=1500 out_quad=out/demo/rotor_quad.obj out_vtk=out/demo/rotor_quad.vtk \
  out_report=out/demo/rotor_report.json | grep -e "-- scale :" -e "-- time of" -e "^summary "
echo "quad mesh:     out/demo/rotor_quad.obj (feature lines: out/demo/rotor_quad.obj.fl)"
echo "quality:       out/demo/rotor_quad.vtk (open in ParaView, colour by scaled_jacobian or valence)"
echo "summary:       out/demo/rotor_report.json"
