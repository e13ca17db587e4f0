#!/usr/bin/env bash
# Every test of the project: lint, front-end unit tests, native unit tests (plain and sanitized),
# real-browser tests in Chromium and functional tests of the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
JOBS=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "format and lint"
npx eslint web shell/js tests/web tests/e2e tests/functional bench
npx prettier --check web shell/js tests bench
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

step "front-end unit tests"
npx vitest run

step "native unit tests"
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS"

step "native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DINKORA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS" --target native_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS"

step "browser and window tests"
source tools/xsession.sh
start_xsession
trap stop_xsession EXIT
INKORA_BIN="$PWD/$BUILD/src/inkora" npx vitest run --config vitest.e2e.config.ts
