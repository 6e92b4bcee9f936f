#!/usr/bin/env bash
# Installs the Debian packages tessaline needs; does nothing when all are there.
# GNU time (package time, not on every fresh machine) gives the benchmark
# scripts' peak memory through time -v.
# --fuzz adds clang and libFuzzer for the reader fuzzers (scripts/fuzz.sh).
#
# The BLAS: the pthreads build of OpenBLAS is installed and selected as the
# system's libblas.so.3 and liblapack.so.3 (Debian's alternatives), which
# CHOLMOD, PETSc and the programs load at run time. The programs run it on one
# thread (platform/blas/blas_threads.hpp). TESS_BLAS=reference keeps or puts
# back the reference BLAS; TESS_BLAS=openblas-pthread is the default.
set -euo pipefail

blas="${TESS_BLAS:-openblas-pthread}"
case "$blas" in
  openblas-pthread | reference) ;;
  *) echo "install-deps.sh: TESS_BLAS must be openblas-pthread or reference, not \"$blas\"" >&2; exit 1 ;;
esac

packages=(
  cmake g++ pkg-config ccache
  libeigen3-dev libcgal-dev libboost-dev libgmp-dev libsuitesparse-dev liblapack-dev
  libalglib-dev libpetsc-real3.18-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  time
)
[ "$blas" = openblas-pthread ] && packages+=(libopenblas0-pthread)
[ "${1:-}" = "--fuzz" ] && packages+=(clang libfuzzer-14-dev libomp-14-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq -o DPkg::Lock::Timeout=300
  $sudo apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi

# Selects the BLAS and LAPACK of $blas (a folder of that name under the
# library directory) unless they are selected already.
lib=/usr/lib/x86_64-linux-gnu
[ "$blas" = reference ] && dirs=("$lib/blas" "$lib/lapack") || dirs=("$lib/$blas" "$lib/$blas")
for pair in "libblas.so.3:${dirs[0]}" "liblapack.so.3:${dirs[1]}"; do
  name="${pair%%:*}-x86_64-linux-gnu"
  path="${pair#*:}/${pair%%:*}"
  if [ "$(readlink -f "$lib/${pair%%:*}")" != "$(readlink -f "$path")" ]; then
    echo "selecting $path"
    $sudo update-alternatives --quiet --set "$name" "$path"
  fi
done
