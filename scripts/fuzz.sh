#!/usr/bin/env bash
# Fuzzes the file readers with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and prints, per target, the inputs run, the
# coverage reached and the findings.
#
#   bash scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs J] [--report] [TARGET ...]
#
# Every target runs for SECONDS (default 60 when --runs is not given) or N
# inputs, whichever ends first, J targets at a time (default 3), with no input
# above 2 GB of memory or 1 s of time; --report only prints the table of the
# last runs. Targets default to all (--list names them). The build goes to
# build-fuzz (or $FUZZ_BUILD_DIR), corpora and findings to
# build-fuzz/fuzz-work/<target> (or $FUZZ_WORK_DIR): corpus/ grows from run to
# run, findings/ holds crash-, leak-, timeout- and oom- inputs. A finding is
# fixed in its reader and its input, minimised (fuzz_<target>
# -minimize_crash=1 -runs=10000 <input>), goes to
# tests/data/fuzz-regressions/<target>/, which the test suite replays.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=""
runs=""
jobs=3
report_only=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --list) targets=(--list); shift ;;
    --report) report_only=1; shift ;;
    -h|--help) sed -n "2,20p" "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

all_targets=(matrix_text matrix_binary off obj obj_texture stl stl_binary stl_ascii
             feature_file feature_edges feature_polylines feature_segments
             face_frame face_sym_frame vert_frame node_cons pm uv)
if [ "${targets[*]-}" = "--list" ]; then printf '%s\n' "${all_targets[@]}"; exit 0; fi
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
[ -z "$seconds" ] && [ -z "$runs" ] && seconds=60
limit=()
[ -n "$seconds" ] && limit+=(-max_total_time="$seconds")
[ -n "$runs" ] && limit+=(-runs="$runs")

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
work="${FUZZ_WORK_DIR:-$build_dir/fuzz-work}"
shared="$root/../shared/data"

bash scripts/install-deps.sh --fuzz
export CCACHE_BASEDIR="$root"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSALINE_FUZZ=ON -DTESSALINE_BUILD_TESTS=OFF -DTESSALINE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"$jobs" --target fuzzers >/dev/null

# Dictionary of each target: the numbers every text format meets plus its
# own keywords; binary formats get counts and floats.
dict_of() {
  case "$1" in
    matrix_binary|stl_binary|pm|uv) echo binary ;;
    off) echo "numbers off" ;;
    obj|obj_texture) echo "numbers obj" ;;
    stl) echo "numbers stl binary" ;;
    stl_ascii) echo "numbers stl" ;;
    *) echo numbers ;;
  esac
}

# Seeds: the project's fixtures, the shared meshes, small valid cuts of the
# shared frame fields and a few made here. Made at every run, never kept.
copy_seeds() {  # dir file...
  local dir="$1"; shift
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$dir/" || true; done
}
make_seeds() {  # target dir
  local t="$1" dir="$2"
  rm -rf "$dir"; mkdir -p "$dir"
  case "$t" in
    matrix_text)
      printf '2 3\n1 2 \n3 4 \n5 6 \n' >"$dir/m23.txt"
      printf '0 0\n' >"$dir/m00.txt"
      printf '0 2\n\n\n' >"$dir/m02.txt"
      printf '2 2 1e-07 -2.5 3e+20 0.1' >"$dir/oneline.txt" ;;
    matrix_binary)
      printf '\x02\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\xf0\x3f\0\0\0\0\0\0\0\x40' >"$dir/m21.bin"
      printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$dir/m00.bin" ;;
    off)
      copy_seeds "$dir" "$root"/tests/data/meshes/*.off "$shared"/meshes/*.off
      printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n' >"$dir/tri.off" ;;
    obj)
      copy_seeds "$dir" "$shared"/fields/*.obj
      printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1/1/1 2/2/2 3/3/3\nf -1 -2 -3\nl 1 4\n' >"$dir/mixed.obj" ;;
    obj_texture)
      printf 'mtllib chess.mtl\nusemtl chessboard\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n' >"$dir/tex.obj"
      printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 \\\n 3//1\nf -3/-3/1 -2/-2/1 -1/-1/1\n' >"$dir/normals.obj" ;;
    stl|stl_binary|stl_ascii)
      copy_seeds "$dir" "$root"/tests/data/meshes/*.stl "$shared"/meshes/*.stl ;;
    feature_*)
      printf '3\n0\n\n1\n7\n3\n1 2 3\n' >"$dir/three.fl"
      printf '2\n4\n2 7 4 2\n3\n0 1 0\n' >"$dir/loops.fl" ;;
    face_frame)
      for f in "$shared"/fields/*.ff; do
        [ -f "$f" ] || continue
        # The header with 8 faces, then their 16 vectors.
        awk 'NR == 1 { print 8, ($2 == "" ? 4 : $2); next } NR <= 17' "$f" >"$dir/$(basename "$f")"
      done
      printf '1\n1 0 0\n0 1 0\n' >"$dir/nosym.ff" ;;
    face_sym_frame)
      printf '2 4\n1 0 0\n0 1 0\n' >"$dir/two.sff" ;;
    vert_frame)
      printf '2\n1 0 0\n0 1 0\n0 0 1 9\n1 0 0\n' >"$dir/two.vf" ;;
    pm)
      # One face of three cut vertices: uv 2 x 3, then the face 3 x 1.
      printf '\x02\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0' >"$dir/face.pm"
      printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xf0\x3f\0\0\0\0\0\0\0\0' >>"$dir/face.pm"
      printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xf0\x3f' >>"$dir/face.pm"
      printf '\x03\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0' >>"$dir/face.pm"
      printf '\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0' >>"$dir/face.pm"
      printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$dir/empty.pm" ;;
    uv)
      printf '\x02\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\xf0\x3f\0\0\0\0\0\0\0\x40' >"$dir/uv21.bin"
      printf '\x02\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\xf8\x7f\0\0\0\0\0\0\0\x40' >"$dir/nan.bin" ;;
    node_cons)
      printf '4\n0 1\n3 0\n8 -0.5\n11 0\n' >"$dir/path.cons"
      printf '1 12 1e-3 trailing' >"$dir/trailing.cons" ;;
  esac
}

run_one() {  # target
  local t="$1" dir="$work/$1" rc=0
  # Findings of earlier runs move aside, so the count below is this run's.
  if [ -d "$dir/findings" ] && [ -n "$(ls -A "$dir/findings")" ]; then
    mkdir -p "$dir/old-findings" && mv "$dir"/findings/* "$dir/old-findings/"
  fi
  mkdir -p "$dir/corpus" "$dir/findings"
  make_seeds "$t" "$dir/seeds"
  : >"$dir/dict"
  for d in $(dict_of "$t"); do cat "fuzz/dict/$d.dict" >>"$dir/dict"; done
  "$build_dir/fuzz/fuzz_$t" "${limit[@]}" -rss_limit_mb=2048 -timeout=1 -max_len=8192 -print_final_stats=1 \
    -dict="$dir/dict" -artifact_prefix="$dir/findings/" "$dir/corpus" "$dir/seeds" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/status"
}

# Reader source of each target, for the coverage column.
source_of() {
  case "$1" in
    matrix_*) echo 'matrix/matrix_file\.cpp' ;;
    off|obj) echo 'mesh/mesh_reader_tolv\.cpp' ;;
    obj_texture) echo 'mesh/obj_texture\.cpp' ;;
    stl*) echo 'mesh/read_stl_file\.cpp' ;;
    feature_*) echo 'mesh/read_feature(_lines)?\.cpp' ;;
    *frame) echo 'frame/read_frame\.cpp' ;;
    node_cons) echo 'psi/psi_inputs\.cpp' ;;
    pm|uv) echo 'param/cut_mesh\.cpp' ;;
  esac
}

# Edges covered by the corpus in the reader functions it reached, summed
# over the target's reader source ("covered/total").
reader_coverage() {  # target
  local t="$1" dir="$work/$1"
  "$build_dir/fuzz/fuzz_$t" -runs=0 -print_coverage=1 "$dir/corpus" 2>&1 |
    grep -E "^COVERED_FUNC: .*$(source_of "$t"):[0-9]+$" |
    sed -n 's/^COVERED_FUNC: hits: [0-9]* edges: \([0-9]*\)\/\([0-9]*\) .*/\1 \2/p' |
    awk '{ c += $1; n += $2 } END { if (n) printf "%d/%d", c, n; else printf "?" }'
}

if [ "$report_only" = 0 ]; then
  echo "fuzzing ${#targets[@]} targets (${limit[*]}), $jobs at a time; logs in $work/<target>/log"
  running=0
  for t in "${targets[@]}"; do
    [ -x "$build_dir/fuzz/fuzz_$t" ] || { echo "unknown target: $t" >&2; exit 2; }
    rm -f "$work/$t/status"
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait || true
fi

printf '%-18s %12s %8s %8s %8s %12s %9s  %s\n' target runs cov ft corpus reader-edges findings status
failed=0
for t in "${targets[@]}"; do
  dir="$work/$t"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  line=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$line")
  findings=$(find "$dir/findings" -type f | wc -l)
  status=$(cat "$dir/status" 2>/dev/null || echo "?")
  [ "$status" = 0 ] && [ "$findings" -eq 0 ] || failed=1
  printf '%-18s %12s %8s %8s %8s %12s %9s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" \
    "$(reader_coverage "$t")" "$findings" "$status"
done
exit $failed
