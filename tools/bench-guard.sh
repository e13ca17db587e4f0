#!/usr/bin/env bash
# `make bench-guard BASE=<commit>`: today's build held against BASE's. BASE is built once, only its
# host and its page, into a folder of the cache named by its full commit (kept for the next call;
# a folder there with build/src/inkora and dist/ is taken as built), then today's guard benches run
# against both builds (bench/guard-run.mjs) on a private X display.
# Usage: tools/bench-guard.sh <build dir> <base commit> [cmake options of today's build]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$1
BASE=${2:-}
shift 2 || true
if [ -z "$BASE" ]; then
  echo "bench-guard: name the base build: make bench-guard BASE=<commit>" >&2
  exit 2
fi
sha=$(git rev-parse --verify --quiet "$BASE^{commit}") || {
  echo "bench-guard: no commit $BASE" >&2
  exit 2
}
cache=${INKORA_GUARD_CACHE:-$HOME/.cache/inkora-bench-guard}
dir="$cache/$sha"

# BASE's host and page in a scratch folder beside the cache's, moved into place only when whole.
build_base() {
  mkdir -p "$cache"
  local work
  work=$(mktemp -d "$cache/$sha.partial-XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  mkdir "$work/src" "$work/out"
  git archive "$sha" | tar -x -C "$work/src"
  # The same lock as today's: today's packages will do.
  if cmp -s "$work/src/package-lock.json" package-lock.json && [ -d node_modules ]; then
    ln -s "$PWD/node_modules" "$work/src/node_modules"
  else
    (cd "$work/src" && npm ci --no-audit --no-fund)
  fi
  (cd "$work/src" && INKORA_API_HOST=${INKORA_API_HOST:-} INKORA_DEV_API_HOST=${INKORA_DEV_API_HOST:-} npm run build)
  cmake -S "$work/src" -B "$work/src/build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$work/src/build" --target inkora -j"$(nproc)"
  mkdir -p "$work/out/build/src"
  cp "$work/src/build/src/inkora" "$work/out/build/src/"
  cp -r "$work/src/dist" "$work/out/dist"
  echo "$sha" >"$work/out/COMMIT"
  # Another call may have finished the same base meanwhile: its folder stands.
  mv -T "$work/out" "$dir" 2>/dev/null || true
  rm -rf "$work"
  trap - EXIT
  if [ ! -x "$dir/build/src/inkora" ] || [ ! -f "$dir/dist/index.html" ]; then
    echo "bench-guard: $dir is in the way and holds no build; remove it" >&2
    exit 2
  fi
}

if [ ! -x "$dir/build/src/inkora" ] || [ ! -f "$dir/dist/index.html" ]; then
  t0=$(date +%s)
  echo "bench-guard: building $sha into $dir"
  build_base "$@"
  echo "bench-guard: built in $(($(date +%s) - t0)) s"
fi

source tools/xsession.sh
start_xsession
trap stop_xsession EXIT
INKORA_GRABBER="$PWD/$BUILD/tools/screen_grab" node bench/guard-run.mjs \
  "$PWD/$BUILD/src/inkora" "$PWD/dist" "$dir/build/src/inkora" "$dir/dist" "$BASE (${sha:0:10})"
