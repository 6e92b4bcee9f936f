#!/usr/bin/env bash
# Fails when the README names a source path that does not exist: every
# `quoted` name starting with a folder of the source tree (its contents list,
# layout, where-is table, glossary and the file columns of its program
# tables). A benchmark or test named without ".cpp" is its program, built from
# that source; names with a placeholder (<target>) or followed by arguments
# are taken up to the placeholder or the first space.
# Usage: readme_paths.sh <source root>
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

folders='shell|matrix|mesh|geometry|tools|frame|psi|param|refine|extract|post|report|plugin|fuzz|platform|tests|bench|scripts|docs|cmake'
status=0
count=0
while IFS=: read -r line name; do
  path=${name%% *}
  path=${path%%<*}
  path=${path%/}
  count=$((count + 1))
  [[ -e "$path" || -e "$path.cpp" ]] && continue
  echo "README.md:$line names $name, which does not exist"
  status=1
done < <(grep -no '`[^`]*`' README.md | tr -d '`' | grep -E "^[0-9]+:($folders)/")
if ((count == 0)); then
  echo "README.md names no source path"
  exit 1
fi
exit $status
