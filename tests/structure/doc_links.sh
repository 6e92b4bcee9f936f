#!/usr/bin/env bash
# Fails when a link of the README or of a page of docs/ leads nowhere: every
# [text](target) and ![alt](target) whose target is no web address must name a
# file or folder relative to the page, and a #fragment must be the anchor of a
# heading of that page (lower case, punctuation but - and _ dropped, spaces as
# hyphens).
# Usage: doc_links.sh <source root>
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

# The anchors of a markdown file's headings, one a line (outside code fences).
anchors() {
  awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

mapfile -t pages < <(echo README.md; find docs -name '*.md' 2>/dev/null | sort)
status=0
count=0
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  # Links outside code spans and fences; a target ends at the first ')' or blank.
  while IFS=: read -r line target; do
    count=$((count + 1))
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    fragment=""
    [[ "$target" == *"#"* ]] && fragment=${target#*#}
    path=$page
    [[ -n "$file" ]] && path="$dir/$file"
    if [[ ! -e "$path" ]]; then
      echo "$page:$line links to $target: no such file"
      status=1
      continue
    fi
    if [[ -n "$fragment" ]] && ! anchors "$path" | grep -qxF -- "$fragment"; then
      echo "$page:$line links to $target: $path has no heading with that anchor"
      status=1
    fi
  done < <(awk '/^```/ { fence = !fence; next } !fence { gsub(/`[^`]*`/, ""); print NR ":" $0 }' "$page" |
           grep -o '^[0-9]*:\|\]([^) ]*)' | awk '/^[0-9]+:$/ { n = $0; next } { print n substr($0, 3, length($0) - 3) }')
done
if ((count == 0)); then
  echo "README.md and docs/ hold no link"
  exit 1
fi
exit $status
