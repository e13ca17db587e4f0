#!/usr/bin/env bash
# Runs CI in several clean clones of one commit at once, each pinned to its own cores, as a slow
# or shared machine runs it: the clones lie in a 0700 folder (as root's home is), each runs
# `CI=true bash .ci/run < /dev/null`, and one line per run gives its result line and wall time.
#
#   tools/ci-clones.sh [-n N] [-c CPUS]... [-d DIR] [-k] [COMMIT]
#
#   -n N     clones run at once (2)
#   -c CPUS  taskset's CPU list for the next clone ("0,1", "2-5"); the last one given serves every
#            clone after it (0,1 for all when none is given)
#   -d DIR   the folder the clones go into, made 0700 (a fresh one under /tmp by default)
#   -k       keep every clone (a failed one is kept anyway, for its logs and build)
#   COMMIT   what to clone (HEAD of this checkout by default)
#
# The summary is DIR/summary.txt: the load before and during the runs, then per clone its CPUs,
# exit code, wall time, result line and the names of failed tests. It exits non-zero when any
# run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD

n=2
cpus=()
dir=""
keep=0
while getopts "n:c:d:k" opt; do
  case $opt in
    n) n=$OPTARG ;;
    c) cpus+=("$OPTARG") ;;
    d) dir=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '6,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
[ ${#cpus[@]} -gt 0 ] || cpus=("0,1")

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/ci-clones.XXXXXX")
else
  mkdir -p "$dir"
fi
chmod 700 "$dir"
summary=$dir/summary.txt
: >"$summary"
say() { printf '%s\n' "$*" | tee -a "$summary"; }

say "commit $commit ($(git log -1 --format=%s "$commit" | cut -c1-80))"
say "$n clones in $dir, started $(date '+%F %T'); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The load beside the runs, once a minute, for the summary.
loadlog=$dir/load.log
(while sleep 60; do echo "$(date +%T) $(cut -d' ' -f1-3 /proc/loadavg)"; done) >"$loadlog" &
sampler=$!
trap 'kill "$sampler" 2>/dev/null || true' EXIT

for ((i = 1; i <= n; i++)); do
  git clone -q "$REPO" "$dir/clone-$i"
  git -C "$dir/clone-$i" checkout -q --detach "$commit"
  echo "${cpus[$((i <= ${#cpus[@]} ? i - 1 : ${#cpus[@]} - 1))]}" >"$dir/run-$i.cpus"
done
pids=()
for ((i = 1; i <= n; i++)); do
  (
    cd "$dir/clone-$i"
    start=$(date +%s)
    set +e
    CI=true taskset -c "$(cat "$dir/run-$i.cpus")" bash .ci/run </dev/null >"$dir/run-$i.log" 2>&1
    rc=$?
    set -e
    echo "$rc $(($(date +%s) - start))" >"$dir/run-$i.rc"
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

failed=0
for ((i = 1; i <= n; i++)); do
  read -r rc secs <"$dir/run-$i.rc"
  log=$dir/run-$i.log
  result=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -1 || true)
  # A stage that fails ends the run before its closing line: then each test runner's own.
  [ -n "$result" ] || result="stopped; $(grep -E '^ +Tests +' "$log" | sed 's/^ *Tests */tests: /' | paste -sd ';' -)"
  say "clone $i (cpus $(cat "$dir/run-$i.cpus")): exit $rc, $((secs / 60)) min $((secs % 60)) s, $result"
  if [ "$rc" -ne 0 ]; then
    failed=1
    # vitest's failed cases, ctest's failed tests.
    grep -E '^ +(FAIL|×) |\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)$' "$log" | sort -u | head -40 | sed 's/^/    /' |
      tee -a "$summary"
  elif [ "$keep" -eq 0 ]; then
    rm -rf "$dir/clone-$i"
  fi
done
kill "$sampler" 2>/dev/null || true
if [ -s "$loadlog" ]; then
  say "load during the runs (1-min average, per minute): min $(awk '{print $2}' "$loadlog" | sort -n | head -1)," \
    "median $(awk '{print $2}' "$loadlog" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')," \
    "max $(awk '{print $2}' "$loadlog" | sort -n | tail -1)"
fi
say "ended $(date '+%F %T')"
exit "$failed"
