#!/usr/bin/env bash
# Runs the pipeline of this build against another build in alternated pairs
# (new then old, old then new, ...) on the same inputs, so that both see the
# same load, and prints per row the medians of wall time, CPU time (user +
# sys) and peak memory of each, the ratios new / old of the medians, and
# whether the quad meshes are byte-identical.
#
#   OLD=/path/to/old/tessaline scripts/bench_pairs.sh [ROW ...]
#
# A row is MESH (with MESH's .ff beside it, and .fl when there is one), or
# MESH:K for quads about K mean triangle edges long (pipescale.py; K=2 when
# left out). Without rows: the CAD parts and fields of the shared data at
# K=2. Settings: NEW (default build/shell/tessaline), PAIRS (default 3),
# OMP_NUM_THREADS (default 2), OUT (default out/bench_pairs), EXTRA (more
# options for both programs, e.g. EXTRA="quads=2000").
set -euo pipefail
cd "$(dirname "$0")/.."
: "${OLD:?set OLD to the tessaline of the other build}"
new="${NEW:-build/shell/tessaline}"
pairs="${PAIRS:-3}"
out="${OUT:-out/bench_pairs}"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-2}"
shared="${SHARED:-../shared/data}"
tools="${TOOLS:-../shared/tools}"
mkdir -p "$out"

rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  for m in "$shared"/cad/*.off "$shared"/fields/*.off; do
    [ -f "${m%.off}.ff" ] && rows+=("$m:2")
  done
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run PROGRAM TAG BASE MESH FF FL SCALE: one timed run; appends "wall cpu peak_MB" to BASE.TAG.times.
run() {
  local prog=$1 tag=$2 base=$3 mesh=$4 ff=$5 fl=$6 scale=$7
  local args=(prog=pipeline in_mesh="$mesh" in_ff="$ff" scale="$scale" out_quad="$base.$tag.obj")
  [ -n "$fl" ] && args+=(in_fl="$fl")
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e %U %S %M" -o "$base.$tag.time" "$prog" "${args[@]}" ${EXTRA:-} >"$base.$tag.log" 2>&1 || true
  awk '{ printf "%s %.2f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$base.$tag.time" >>"$base.$tag.times"
}

printf "%-22s %5s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s | %s\n" row faces new_wall old_wall ratio new_cpu old_cpu \
  ratio new_MB old_MB ratio quads
total_new=0
total_old=0
for row in "${rows[@]}"; do
  mesh="${row%%:*}"
  k=2
  [ "$mesh" != "$row" ] && k="${row##*:}"
  ff="${mesh%.*}.ff"
  fl="${mesh%.*}.fl"
  [ -f "$fl" ] || fl=""
  scale=$(python3 "$tools/pipescale.py" "$mesh" "$ff" "$k")
  name="$(basename "${mesh%.*}")_k$k"
  base="$out/$name"
  rm -f "$base".*.times
  for ((p = 0; p < pairs; ++p)); do
    if ((p % 2 == 0)); then
      run "$new" new "$base" "$mesh" "$ff" "$fl" "$scale"
      run "$OLD" old "$base" "$mesh" "$ff" "$fl" "$scale"
    else
      run "$OLD" old "$base" "$mesh" "$ff" "$fl" "$scale"
      run "$new" new "$base" "$mesh" "$ff" "$fl" "$scale"
    fi
  done
  col() { awk -v c="$2" '{ print $c }' "$base.$1.times" | median; }
  nw=$(col new 1) ow=$(col old 1) nc=$(col new 2) oc=$(col old 2) nm=$(col new 3) om=$(col old 3)
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
  if cmp -s "$base.new.obj" "$base.old.obj"; then same="identical"; else same="DIFFER"; fi
  faces=$(awk 'NF && $1 !~ /^#/ && $1 != "OFF" { print $2; exit }' "$mesh" 2>/dev/null || echo "?")
  printf "%-22s %5s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s | %s\n" "$name" "$faces" "$nw" "$ow" "$(ratio "$nw" "$ow")" \
    "$nc" "$oc" "$(ratio "$nc" "$oc")" "$nm" "$om" "$(ratio "$nm" "$om")" "$same"
  total_new=$(awk -v a="$total_new" -v b="$nw" 'BEGIN { print a + b }')
  total_old=$(awk -v a="$total_old" -v b="$ow" 'BEGIN { print a + b }')
done
total_ratio=$(awk -v a="$total_new" -v b="$total_old" 'BEGIN { if (b > 0) printf "%.2f", a / b }')
echo "total of the median wall times: new $total_new s, old $total_old s, new / old $total_ratio;" \
  "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
