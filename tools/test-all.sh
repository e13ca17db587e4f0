#!/usr/bin/env bash
# Every test of the project: lint, front-end unit tests, native unit tests (plain and sanitized),
# real-browser tests in Chromium and functional tests of the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
JOBS=$(nproc)

step() { printf '\n== %s\n' "$*"; }

# Each runner's output is kept so that one closing line can total the tests of every stage.
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
export NO_COLOR=1 FORCE_COLOR=0
logged() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$LOGS/$name.log"
  return "${PIPESTATUS[0]}"
}

step "format and lint"
npx depcruise web --config .dependency-cruiser.cjs
npx knip --include exports,types
npx eslint web shell/js tests/shell tests/web tests/e2e tests/functional tests/support bench tools/*.mjs
npx prettier --check web shell/js tests bench tools/*.mjs
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

step "front-end unit tests"
logged vitest-unit npx vitest run

step "native unit tests"
logged ctest ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS"

step "native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DINKORA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$JOBS" --target native_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  logged ctest-asan ctest --test-dir build-asan --output-on-failure -j"$JOBS"

step "browser and window tests"
source tools/xsession.sh
start_xsession
trap 'stop_xsession; rm -rf "$LOGS"' EXIT
INKORA_BIN="$PWD/$BUILD/src/inkora" logged vitest-e2e npx vitest run --config vitest.e2e.config.ts

passed=0
failed=0
skipped=0
for f in "$LOGS"/vitest-*.log; do
  line=$(grep -E '^ +Tests +' "$f" | tail -1)
  p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || true)
  x=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || true)
  k=$(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || true)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${x:-0}))
  skipped=$((skipped + ${k:-0}))
done
for f in "$LOGS"/ctest*.log; do
  total=$(grep -oE 'tests failed out of [0-9]+' "$f" | grep -oE '[0-9]+$' || true)
  x=$(grep -oE '[0-9]+ tests failed' "$f" | grep -oE '^[0-9]+' || true)
  passed=$((passed + ${total:-0} - ${x:-0}))
  failed=$((failed + ${x:-0}))
done
printf '\n%d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
