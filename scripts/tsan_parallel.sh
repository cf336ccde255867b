#!/usr/bin/env bash
# ThreadSanitizer run of the parallel solve drivers' tests (multistart on up to eight threads,
# two contexts at once; the multi-algorithm run and the tuner with more threads than sub-solves
# and stop rules that end running sub-solves). Same build as scripts/tsan_eval.sh: clang with the LLVM OpenMP runtime
# and its Archer tool, so that ThreadSanitizer knows OpenMP's barriers and critical sections.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVPR_TSAN=ON -DVPR_WERROR=ON -DVPR_BUILD_EXAMPLES=OFF
cmake --build "$build" --target test_parallel -j3
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so | head -n 1)
export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1"
cd "$build/tests"
./test_parallel
