#!/usr/bin/env bash
# Installs the Debian packages tessaline needs; does nothing when all are there.
# GNU time (package time, not on every fresh machine) gives the benchmark
# scripts' peak memory through time -v.
# --fuzz adds clang and libFuzzer for the reader fuzzers (scripts/fuzz.sh).
set -euo pipefail

packages=(
  cmake g++ pkg-config ccache
  libeigen3-dev libcgal-dev libboost-dev libgmp-dev libsuitesparse-dev liblapack-dev
  libalglib-dev libpetsc-real3.18-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  time
)
[ "${1:-}" = "--fuzz" ] && packages+=(clang libfuzzer-14-dev libomp-14-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq -o DPkg::Lock::Timeout=300
$sudo apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
