#!/usr/bin/env bash
# Times the program psi_simple on dragon.off + dragon.ff (shared data folder)
# and on that mesh subdivided 1 -> 4 and 1 -> 16 (children keep their parent's
# frame): wall time and peak memory by /usr/bin/time -v, the solver's phase
# times, conjugate-gradient iterations of every Gauss-Newton step (PETSc's
# own -ksp_converged_reason line), and the log-log slope of wall time over
# face count. Needs a built tree (scripts/build.sh). Output: out/bench_psi/.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
out="out/bench_psi"
levels="${LEVELS:-2}"
mkdir -p "$out"
"$build/bench/psi/bench_psi_simple" write "$out" "$levels" >/dev/null

printf "%-8s %9s %9s %9s %9s %9s %9s  %s\n" level faces wall_s peak_MB eigen_s passes_s gn_steps "cg_iterations_per_step"
for level in $(seq 0 "$levels"); do
  base="$out/dragon_s$level"
  PETSC_OPTIONS="-ksp_converged_reason" /usr/bin/time -v -o "$base.time" \
    "$build/shell/tessaline" prog=psi_simple in_mesh="$base.off" in_ff="$base.ff" out_psi="$base" >"$base.log" 2>&1
  faces=$(awk 'NR == 2 { print $2 }' "$base.off")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$base.time")
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$base.time")
  eigen=$(awk '/-- time of eigen start:/ { s += $6 } END { printf "%.2f", s }' "$base.log")
  passes=$(awk '/-- time of nonlinear pass:/ { s += $6 } END { printf "%.2f", s }' "$base.log")
  cg=$(awk '/Linear solve converged due to|Linear solve did not converge/ { printf "%s ", $NF }' "$base.log")
  steps=$(echo "$cg" | wc -w)
  printf "%-8s %9s %9s %9s %9s %9s %9s  %s\n" "$level" "$faces" "$wall" "$peak" "$eigen" "$passes" "$steps" "$cg"
  echo "$faces $wall" >>"$out/slope.txt.$$"
done
# Least-squares slope of log(wall) over log(faces).
awk '{ x = log($1); y = log($2); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
     END { if (n > 1) printf "log-log slope of wall time over faces: %.2f\n", (n * sxy - sx * sy) / (n * sxx - sx * sx) }' \
  "$out/slope.txt.$$"
rm -f "$out/slope.txt.$$"
