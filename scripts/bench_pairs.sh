#!/usr/bin/env bash
# Runs the pipeline of this build against another build in alternated pairs
# (new then old, old then new, ...) on the same inputs and the same cores, so
# that both see the same load, and prints per row the medians of wall time,
# CPU time (user + sys) and peak memory of each, the ratios new / old of the
# medians, the field solves each run made (the log's "-- field solves: N"),
# the peak memory per input triangle, the cores used (CPU time over wall
# time) and whether the quad meshes are byte-identical (or which run wrote none).
#
#   OLD=/path/to/old/tessaline scripts/bench_pairs.sh [ROW ...]
#
# A row is MESH (with MESH's .ff beside it, and .fl when there is one),
# MESH:K for quads about K mean triangle edges long (pipescale.py; K=2 when
# left out), or MESH:qN for quads=N. Without rows: the CAD parts and fields
# of the shared data at K=2. Settings: NEW (default build/shell/tessaline),
# PAIRS (default 3), OMP_NUM_THREADS (default 2), CORES (a taskset list such
# as 0-3 that both programs run on; default: not pinned), OUT (default
# out/bench_pairs), EXTRA (more options for both programs), TIMEOUT (seconds
# a run may take, default 3600), LABEL (the name of the total line).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${OLD:?set OLD to the tessaline of the other build}"
new="${NEW:-build/shell/tessaline}"
pairs="${PAIRS:-3}"
out="${OUT:-out/bench_pairs}"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-2}"
shared="${SHARED:-../shared/data}"
tools="${TOOLS:-../shared/tools}"
timeout_s="${TIMEOUT:-3600}"
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
mkdir -p "$out"

rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  for m in "$shared"/cad/*.off "$shared"/fields/*.off "$shared"/fields/*.obj; do
    [ -f "${m%.*}.ff" ] && rows+=("$m:2")
  done
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }

# Faces of an OFF (its counts line) or OBJ (its f lines) mesh.
faces_of() {
  case "$1" in
    *.obj) grep -c '^f ' "$1" ;;
    *) awk 'NF && $1 !~ /^#/ && $1 != "OFF" { print $2; exit }' "$1" ;;
  esac
}

# run PROGRAM TAG BASE ARG...: one timed run; appends
# "wall cpu peak_MB solves" to BASE.TAG.times (solves "-" when the log has none).
run() {
  local prog=$1 tag=$2 base=$3
  shift 3
  # shellcheck disable=SC2086
  /usr/bin/time -f "%e %U %S %M" -o "$base.$tag.time" "${pin[@]}" timeout "$timeout_s" "$prog" "$@" \
    out_quad="$base.$tag.obj" ${EXTRA:-} >"$base.$tag.log" 2>&1 || true
  local solves
  solves=$(awk '/^-- field solves: / { n = $4 } END { print (n == "" ? "-" : n) }' "$base.$tag.log")
  awk -v s="$solves" '$1 ~ /^[0-9.]+$/ { printf "%s %.2f %.1f %s\n", $1, $2 + $3, $4 / 1024, s }' \
    "$base.$tag.time" >>"$base.$tag.times"
}

printf "%-20s %7s | %7s %7s %7s | %7s %7s %7s | %5s %5s | %6s %6s %7s | %4s %4s | %s\n" row faces new_wall old_wall \
  ratio new_cpu old_cpu ratio cores cores KiB/tr KiB/tr ratio solv solv quads
printf "%-20s %7s | %7s %7s %7s | %7s %7s %7s | %5s %5s | %6s %6s %7s | %4s %4s |\n" "" "" s s new/old s s new/old \
  new old new old new/old new old
total_new=0
total_old=0
for row in "${rows[@]}"; do
  mesh="${row%%:*}"
  size=2
  [ "$mesh" != "$row" ] && size="${row##*:}"
  ff="${mesh%.*}.ff"
  fl="${mesh%.*}.fl"
  args=(prog=pipeline in_mesh="$mesh" in_ff="$ff")
  [ -f "$fl" ] && args+=(in_fl="$fl")
  case "$size" in
    q*)
      args+=(quads="${size#q}")
      name="$(basename "${mesh%.*}")_q${size#q}"
      ;;
    *)
      args+=(scale="$(python3 "$tools/pipescale.py" "$mesh" "$ff" "$size")")
      name="$(basename "${mesh%.*}")_k$size"
      ;;
  esac
  base="$out/$name"
  rm -f "$base".*.times "$base".new.obj "$base".old.obj
  for ((p = 0; p < pairs; ++p)); do
    if ((p % 2 == 0)); then
      run "$new" new "$base" "${args[@]}"
      run "$OLD" old "$base" "${args[@]}"
    else
      run "$OLD" old "$base" "${args[@]}"
      run "$new" new "$base" "${args[@]}"
    fi
  done
  col() { awk -v c="$2" '{ print $c }' "$base.$1.times" | median; }
  solves() { awk '{ print $4 }' "$base.$1.times" | sort -u | paste -sd/ -; }
  nw=$(col new 1) ow=$(col old 1) nc=$(col new 2) oc=$(col old 2) nm=$(col new 3) om=$(col old 3)
  if [ ! -f "$base.new.obj" ] || [ ! -f "$base.old.obj" ]; then
    same="no quads from:"
    [ -f "$base.new.obj" ] || same="$same new"
    [ -f "$base.old.obj" ] || same="$same old"
  elif cmp -s "$base.new.obj" "$base.old.obj"; then
    same="identical"
  else
    same="DIFFER"
  fi
  faces=$(faces_of "$mesh")
  per_tri() { awk -v m="$1" -v f="$faces" 'BEGIN { if (f > 0) printf "%.1f", m * 1024 / f; else print "nan" }'; }
  printf "%-20s %7s | %7s %7s %7s | %7s %7s %7s | %5s %5s | %6s %6s %7s | %4s %4s | %s\n" "$name" "$faces" "$nw" "$ow" \
    "$(ratio "$nw" "$ow")" "$nc" "$oc" "$(ratio "$nc" "$oc")" "$(ratio "$nc" "$nw")" "$(ratio "$oc" "$ow")" \
    "$(per_tri "$nm")" "$(per_tri "$om")" "$(ratio "$nm" "$om")" "$(solves new)" "$(solves old)" "$same"
  total_new=$(awk -v a="$total_new" -v b="$nw" 'BEGIN { print a + b }')
  total_old=$(awk -v a="$total_old" -v b="$ow" 'BEGIN { print a + b }')
done
echo "${LABEL:-total} of the median wall times: new $total_new s, old $total_old s, new / old" \
  "$(ratio "$total_new" "$total_old"); load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
