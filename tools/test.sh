#!/usr/bin/env bash
# Sets up the machine, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-test/ and runs every test under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

# Every tracked C++ file must be formatted as .clang-format says (fix with clang-format -i).
git ls-files -z '*.cpp' '*.h' '*.cxx' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORIVANE_SANITIZE=ON \
  -DTORIVANE_TESTS=ON -DTORIVANE_BENCH=ON -DTORIVANE_WERROR=ON
cmake --build build-test

# The same tree must also build warning-free under clang, whose warnings differ from GCC's
# (-Wshadow on constructor parameters, for one). Built only, not run: the tests above cover
# the behaviour.
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTORIVANE_TESTS=ON -DTORIVANE_BENCH=ON -DTORIVANE_WERROR=ON
cmake --build build-clang

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
cd build-test
ctest --output-on-failure -j2 --timeout 900
