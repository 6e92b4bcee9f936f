#!/usr/bin/env bash
# Solves the periodic field of the shared meshes (psi_simple, default
# options) into out/bench_msc/<name>.uv, then times the Morse-Smale extractor
# on them and on dragon with its subdivisions (whose inputs
# scripts/bench_psi_simple.sh makes in out/bench_psi). Needs a built tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
data="../shared/data/fields"
out="out/bench_msc"
mkdir -p "$out"
for mesh in bumpy.off eight.off horsers.off lilium.off vase.off torus.obj; do
  name="${mesh%.*}"
  [ -f "$out/$name.uv" ] && continue
  "$build/shell/tessaline" prog=psi_simple in_mesh="$data/$mesh" in_ff="$data/$name.ff" out_psi="$out/$name" \
    >"$out/$name.log" 2>&1
done
"$build/bench/extract/bench_extract_msc" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true
