#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own in the
# subsystem order (shell on top, then report, post, extract,
# refine, param, psi, frame, tools/velk, tools/solver and plugin, geometry,
# mesh, matrix, and the platform layers at the bottom: our stand-ins for
# outside libraries, the allocator in platform/memory and the BLAS control in
# platform/blas). A folder may
# include its own headers and those of any folder below it.
# Usage: include_order.sh <source root>
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

# Folder ranks: R becomes the rank of the folder holding a path (the first
# matching pattern), or empty for an unranked path. Tests and benchmarks may include
# anything; library code may not include them.
rank_of() {
  R=""
  case "$1" in
    platform/*) R=0 ;;
    matrix/*) R=1 ;;
    mesh/*) R=2 ;;
    geometry/*) R=3 ;;
    tools/solver/* | plugin/*) R=4 ;;
    tools/velk/*) R=5 ;;
    frame/*) R=6 ;;
    psi/*) R=7 ;;
    param/*) R=8 ;;
    refine/*) R=9 ;;
    extract/*) R=10 ;;
    post/*) R=11 ;;
    report/*) R=12 ;;
    shell/* | fuzz/*) R=13 ;;
    tests/* | bench/*) R=99 ;;
  esac
}

folders=(platform matrix mesh geometry tools plugin frame psi param refine extract post report shell fuzz)
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.hpp' -o -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
                       2>/dev/null | sort)
if ((${#files[@]} == 0)); then
  echo "no source files found below $root"
  exit 1
fi

status=0
while IFS=: read -r file line header; do
  rank_of "$file"
  own=$R
  rank_of "$header"
  [[ -z "$own" || -z "$R" ]] && continue
  if ((R > own)); then
    echo "$file:$line includes \"$header\", a folder above its own"
    status=1
  fi
done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" |
         sed 's/^\([^:]*\):\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2:\3/')
exit $status
