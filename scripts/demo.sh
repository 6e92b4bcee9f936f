#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the main job on a small
# bundled input. Output goes to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
mkdir -p out/demo
# The most complete program built so far; replaced by the pipeline once it exists.
echo "tessaline: programs are not built yet; showing the dispatch"
./build/shell/tessaline prog=pipeline || true
echo "demo output folder: out/demo"
