#!/usr/bin/env bash
# The board benchmarks of `make bench` (Chromium and host window figures, start-up against
# Chromium --app) run N times, then each figure's spread over the runs.
# Usage: tools/bench-board.sh [runs=3] [build dir=build]; logs stay in $BENCH_LOGS (default: a temp dir).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${2:-build}
logs=${BENCH_LOGS:-$(mktemp -d)}
mkdir -p "$logs"

source tools/xsession.sh
start_xsession
trap stop_xsession EXIT
probe="$logs/startup_probe"
g++ -std=c++20 -O2 bench/startup_probe.cpp -lX11 -o "$probe"

bench() { npx vitest bench --run --config vitest.bench.config.ts "$@"; }
for i in $(seq "$runs"); do
  printf '\n== run %s of %s\n' "$i" "$runs"
  bench bench/board-chromium.bench.ts 2>&1 | tee "$logs/chromium-$i.log"
  INKORA_BIN="$PWD/$build/src/inkora" STARTUP_PROBE="$probe" \
    bench bench/startup-board.bench.ts 2>&1 | tee "$logs/startup-$i.log"
  INKORA_BIN="$PWD/$build/src/inkora" bench bench/board-native.bench.ts 2>&1 | tee "$logs/host-$i.log"
  # Opening and Save as image, against today's build when INKORA_BASE_BIN names it.
  OPEN_RUNS=1 INKORA_BIN="$PWD/$build/src/inkora" INKORA_BASE_BIN="${INKORA_BASE_BIN:-}" \
    bench bench/open-native.bench.ts 2>&1 | tee "$logs/open-$i.log"
  INKORA_BIN="$PWD/$build/src/inkora" bench bench/board-app.bench.ts 2>&1 | tee "$logs/app-$i.log"
done

printf '\n== spread over %s runs (logs in %s)\n' "$runs" "$logs"
node tools/bench-spread.mjs "$logs"/*.log
