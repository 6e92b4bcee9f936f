#!/usr/bin/env bash
# This build's pipeline against an older build's, alternated in pairs on the
# same cores (scripts/bench_pairs.sh runs the pairs and prints the rows):
# 1. the dragon levels: dragon.off + dragon.ff of the shared data and that
#    mesh subdivided 1 -> 4, 1 -> 16 and 1 -> 64 (25 000, 100 000, 400 000
#    and 1.6 million faces; each child keeps its parent's frame; written once
#    by bench_psi_simple write into out/bench_psi/), each at quads=2000 and at
#    quads three mean edges long;
# 2. the CAD parts and fields of the shared data at quads 1, 2 and 3 mean
#    edges long, with the total of the median wall times.
# Per row: new / old of the median wall time, CPU time and peak memory, the
# cores used (CPU over wall), the peak memory per input triangle, the field
# solves of each run and whether the quads are byte-identical.
#
#   OLD=/path/to/old/tessaline scripts/bench_pipeline.sh
#
# Settings: NEW (default build/shell/tessaline), LEVELS (the finest dragon
# level, default 2, the 400 000-face one; 3 adds the 1.6 million faces, which
# takes long and several GB), SETS (default "dragon shared"), KS (default
# "1 2 3"), PAIRS (default 3), CORES (default 0-3 where there are four cores,
# else all), OMP_NUM_THREADS (default: the count of CORES), OUT (default
# out/bench_pipeline). Needs a built tree (scripts/build.sh) for the levels.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${OLD:?set OLD to the tessaline of the build to compare with}"
build="${BUILD_DIR:-build}"
levels="${LEVELS:-2}"
levels_dir="out/bench_psi"
shared="${SHARED:-../shared/data}"
out="${OUT:-out/bench_pipeline}"
if [ -z "${CORES+set}" ]; then
  CORES=""
  [ "$(nproc)" -ge 4 ] && CORES="0-3"
fi
export CORES
if [ -z "${OMP_NUM_THREADS:-}" ]; then
  if [ -n "$CORES" ]; then
    OMP_NUM_THREADS=$(taskset -c "$CORES" nproc)
  else
    OMP_NUM_THREADS=$(nproc)
  fi
fi
export OMP_NUM_THREADS OUT="$out"
mkdir -p "$levels_dir" "$out"
echo "old: $OLD; new: ${NEW:-build/shell/tessaline}; cores: ${CORES:-all}; OMP_NUM_THREADS=$OMP_NUM_THREADS;" \
  "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

for set in ${SETS:-dragon shared}; do
  rows=()
  case "$set" in
    dragon)
      [ -f "$levels_dir/dragon_s$levels.off" ] ||
        "$build/bench/psi/bench_psi_simple" write "$levels_dir" "$levels" >/dev/null
      for level in $(seq 0 "$levels"); do
        rows+=("$levels_dir/dragon_s$level.off:q2000" "$levels_dir/dragon_s$level.off:3")
      done
      ;;
    shared)
      for k in ${KS:-1 2 3}; do
        for m in "$shared"/cad/*.off "$shared"/fields/*.off "$shared"/fields/*.obj; do
          [ -f "${m%.*}.ff" ] && rows+=("$m:$k")
        done
      done
      ;;
    *)
      echo "unknown set $set (dragon or shared)" >&2
      exit 2
      ;;
  esac
  LABEL="$set" scripts/bench_pairs.sh "${rows[@]}"
done
