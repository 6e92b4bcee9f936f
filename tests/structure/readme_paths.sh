#!/usr/bin/env bash
# Fails when the README or a page of docs/ names a source path that does not
# exist: every `quoted` name starting with a folder of the source tree (the
# layout, the where-is table and the file columns of the program tables). A benchmark or test named without ".cpp" is its program, built from
# that source; names with a placeholder (<target>) or followed by arguments
# are taken up to the placeholder or the first space.
# Usage: readme_paths.sh <source root>
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

folders='shell|matrix|mesh|geometry|tools|frame|psi|param|refine|extract|post|report|plugin|fuzz|platform|tests|bench|scripts|docs|cmake'
status=0
count=0
mapfile -t pages < <(echo README.md; find docs -name '*.md' 2>/dev/null | sort)
while IFS=: read -r page line name; do
  path=${name%% *}
  path=${path%%<*}
  path=${path%/}
  count=$((count + 1))
  [[ -e "$path" || -e "$path.cpp" ]] && continue
  echo "$page:$line names $name, which does not exist"
  status=1
done < <(grep -Hno '`[^`]*`' "${pages[@]}" | tr -d '`' | grep -E "^[^:]+:[0-9]+:($folders)/")
if ((count == 0)); then
  echo "README.md and docs/ name no source path"
  exit 1
fi
exit $status
