#!/usr/bin/env bash
# Runs psi_simple once under each BLAS that Debian offers as libblas.so.3
# (reference, OpenBLAS pthreads, OpenBLAS OpenMP) and prints the exit status,
# wall time and eigen-start time of each. Not part of CI.
#
# The BLAS is chosen per process by LD_LIBRARY_PATH pointing at the folder of
# that build (the same libblas.so.3 / liblapack.so.3 names the system
# alternatives switch between), so the system BLAS of other programs on the
# machine is never changed. A missing build is reported and skipped; BLAS_ROOT
# may name a folder where the packages were unpacked instead of installed
# (apt-get download libopenblas0-pthread libopenblas0-openmp; dpkg-deb -x).
#
# Usage: scripts/psi_simple_blas.sh [mesh frame-field]   (default: the dragon
# of the shared data folder, 25k faces, where a hang shows in the eigen start)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
mesh="${1:-../shared/data/fields/dragon.off}"
field="${2:-../shared/data/fields/dragon.ff}"
limit="${TIME_LIMIT:-300}"
lib=/usr/lib/x86_64-linux-gnu
root="${BLAS_ROOT:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export OMPI_MCA_ess_singleton_isolated=1 OMPI_MCA_pml=ob1 OMPI_MCA_btl=self,vader

printf "%-18s %-8s %8s %9s  %s\n" blas status wall_s eigen_s library
for blas in reference openblas-pthread openblas-openmp; do
  if [ "$blas" = reference ]; then
    dirs="$lib/blas:$lib/lapack"
  else
    dirs="$root$lib/$blas"
  fi
  if [ ! -e "${dirs%%:*}/libblas.so.3" ]; then
    printf "%-18s %-8s %8s %9s  %s\n" "$blas" "absent" - - "${dirs%%:*}"
    continue
  fi
  loaded=$(LD_LIBRARY_PATH="$dirs" ldd "$build/shell/tessaline" | awk '/libblas.so.3/ { print $3 }')
  start=$(date +%s.%N)
  status=0
  LD_LIBRARY_PATH="$dirs" timeout "$limit" "$build/shell/tessaline" prog=psi_simple in_mesh="$mesh" in_ff="$field" \
    out_psi="$out/$blas" >"$out/$blas.log" 2>&1 || status=$?
  wall=$(echo "$(date +%s.%N) - $start" | bc)
  [ "$status" = 124 ] && status="hang"
  eigen=$(awk '/-- time of eigen start:/ { printf "%.2f", $6 }' "$out/$blas.log")
  printf "%-18s %-8s %8.2f %9s  %s\n" "$blas" "$status" "$wall" "${eigen:--}" "$loaded"
done
