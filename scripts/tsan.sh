#!/usr/bin/env bash
# Runs the parallel determinism tests of the function framework and of the
# quad smoother under ThreadSanitizer. GCC's libgomp is not instrumented, so every parallel region
# would be reported as a race; this build uses clang with LLVM's OpenMP
# runtime and its Archer tool, which tells ThreadSanitizer about OpenMP's
# barriers (scripts/tsan.supp leaves out the runtime's own mutex calls).
# Build tree: build-tsan/ (or $TSAN_BUILD_DIR). Extra arguments go to the
# framework's test program instead (--gtest_filter='*' runs the whole
# framework suite; the smoother's test is then not run).
set -euo pipefail
cd "$(dirname "$0")/.."

for p in clang-14 libomp-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq -o DPkg::Lock::Timeout=300
    $sudo apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 clang-14 libomp-14-dev
    break
  fi
done

build_dir="${TSAN_BUILD_DIR:-build-tsan}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread -g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build_dir" -j"${JOBS:-2}" --target test_solver_framework test_post_smoothing

# A report makes the program exit 66. Reports go to files, printed after each
# program: the tests capture stderr while the code under test runs, which
# would swallow a report written there.
log_dir="$(cd "$build_dir" && pwd)/tsan-reports"
status=0
run_tsan() {
  rm -rf "$log_dir"
  mkdir -p "$log_dir"
  local code=0
  OMP_TOOL_LIBRARIES=/usr/lib/llvm-14/lib/libarcher.so \
    TSAN_OPTIONS="exitcode=66 log_path=$log_dir/report suppressions=$(pwd)/scripts/tsan.supp ${TSAN_OPTIONS:-}" \
    "$@" || code=$?
  cat "$log_dir"/report.* 2>/dev/null || true
  if [ "$code" -eq 66 ]; then
    echo "tsan.sh: ThreadSanitizer reports in $1" >&2
  elif [ "$code" -ne 0 ]; then
    echo "tsan.sh: $1 failed (exit $code)" >&2
  fi
  [ "$status" -ne 0 ] || status=$code
}
if [ $# -gt 0 ]; then
  run_tsan "$build_dir/tests/tools/solver/test_solver_framework" "$@"
  exit "$status"
fi
run_tsan "$build_dir/tests/tools/solver/test_solver_framework" \
  --gtest_filter='Concatenation.ParallelEvaluationIsDeterministic'
run_tsan "$build_dir/tests/post/test_post_smoothing" \
  --gtest_filter='MeshReg.ThreadCountDoesNotChangeResults:MoveGuard.LongRetryListsGiveTheSameResultOnAnyThreadCount'
[ "$status" -ne 0 ] || echo "tsan.sh: no ThreadSanitizer report"
exit "$status"
