#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from what clang-format makes of
# it under the tree's .clang-format (each such file is named by clang-format's
# own warnings). Skipped, with a line saying so, where clang-format is not
# installed (status 77).
# Usage: format_check.sh <source root>
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (Debian package clang-format): the format check is skipped"
  exit 77
fi
folders=(shell matrix mesh geometry tools plugin frame psi param refine extract post report platform fuzz tests bench)
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) \
                       2>/dev/null | sort)
if ((${#files[@]} == 0)); then
  echo "no source files found below $root"
  exit 1
fi
differ=$({ clang-format --dry-run --Werror "${files[@]}" 2>&1 || true; } |
         sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [[ -n "$differ" ]]; then
  echo "$differ"
  echo "these $(wc -l <<<"$differ") files differ from .clang-format; run clang-format -i on them"
  exit 1
fi
echo "${#files[@]} files as .clang-format writes them"
