#!/usr/bin/env bash
# Times the program pipeline on dragon.off + dragon.ff (shared data folder) and
# on that mesh subdivided 1 -> 4 and 1 -> 16 (children keep their parent's
# frame; bench_psi_simple write makes the levels), with one scale for all
# levels (SCALE, default 3.6: quads about three edges of the coarsest level
# long). Prints per level the faces, quads, the time of every stage from its
# "-- time of" line, the wall time and peak memory (GNU time -v), then the
# log-log slopes of wall and extraction time over the face count. Needs a
# built tree (scripts/build.sh). Output: out/bench_pipeline/.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
levels_dir="out/bench_psi"
out="out/bench_pipeline"
levels="${LEVELS:-2}"
scale="${SCALE:-3.6}"
mkdir -p "$levels_dir" "$out"
[ -f "$levels_dir/dragon_s$levels.off" ] || "$build/bench/psi/bench_psi_simple" write "$levels_dir" "$levels" >/dev/null
rm -f "$out/slope.txt"

printf "%-6s %8s %7s %7s %7s %7s %7s %7s %7s %7s %8s\n" level faces quads refine psi param pre_ref extract post wall_s peak_MB
for level in $(seq 0 "$levels"); do
  base="$out/dragon_s$level"
  /usr/bin/time -v -o "$base.time" "$build/shell/tessaline" prog=pipeline in_mesh="$levels_dir/dragon_s$level.off" \
    in_ff="$levels_dir/dragon_s$level.ff" scale="$scale" out_quad="$base.obj" >"$base.log" 2>&1 || true
  faces=$(awk 'NR == 2 { print $2 }' "$levels_dir/dragon_s$level.off")
  quads=$(grep -c '^f' "$base.obj" 2>/dev/null || echo failed)
  stage() { awk -v s="-- time of $1:" 'index($0, s) == 1 { printf "%.2f", $(NF - 1) }' "$base.log"; }
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$base.time")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$base.time")
  printf "%-6s %8s %7s %7s %7s %7s %7s %7s %7s %7s %8s\n" "$level" "$faces" "$quads" "$(stage refinement)" "$(stage psi)" \
    "$(stage parameterisation)" "$(stage pre-refinement)" "$(stage extraction)" "$(stage post-processing)" "$wall" "$peak"
  echo "$faces $wall $(stage extraction)" >>"$out/slope.txt"
done
awk '{ x[NR] = log($1); w[NR] = log($2); e[NR] = log($3 > 0 ? $3 : 1e-9) }
     END { if (NR > 1) printf "log-log slope over faces: wall %.2f, extraction %.2f\n",
           (w[NR] - w[1]) / (x[NR] - x[1]), (e[NR] - e[1]) / (x[NR] - x[1]) }' "$out/slope.txt"
