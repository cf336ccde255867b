#!/usr/bin/env bash
# ThreadSanitizer run of the evaluation tests (the finite-difference region runs on several
# threads) and of the factorization's thread tests. Built with clang and the LLVM OpenMP runtime, whose Archer tool tells ThreadSanitizer
# about OpenMP synchronization; the runtime itself is not instrumented, hence
# ignore_noninstrumented_modules. Needs clang and libomp-14-dev (scripts/setup installs both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVPR_TSAN=ON -DVPR_WERROR=ON -DVPR_BUILD_EXAMPLES=OFF
cmake --build "$build" --target test_eval test_model test_mip test_factor -j3
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so | head -n 1)
export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1"
"$build/tests/test_eval" --gtest_filter='FinDiff.*:EvalDispatch.*:DerivCheck.*:CheckFirstDers.*'
"$build/tests/test_model"
# The integer-variable transformation's forwarding routines under parallel finite differences.
"$build/tests/test_mip" --gtest_filter='ModelTransformParallel.*'
# The factorization's teams on large fronts (forced onto small matrices by the test).
"$build/tests/test_factor" --gtest_filter='*Ma57Threads*'
