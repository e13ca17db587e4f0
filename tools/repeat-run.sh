#!/usr/bin/env bash
# Runs one command many times on a few cores with busy loops beside it, as a loaded two-core
# machine runs it, to show whether a check holds whatever the machine's pace:
#
#   tools/repeat-run.sh [-n RUNS] [-c CPUS] [-b BUSY] [-l LOG] -- COMMAND...
#
#   -n RUNS  how many runs (20)
#   -c CPUS  taskset's CPU list for the command and the busy loops (0,1)
#   -b BUSY  busy loops pinned to the same CPUs while it runs (2)
#   -l LOG   where each run's output goes, as LOG.N (a fresh folder under /tmp by default)
#
# Prints one line per run (exit code, seconds) and a count of the failed ones; exits non-zero
# when any failed. Window tests need an X session first (tools/xsession.sh).
set -euo pipefail

runs=20
cpus=0,1
busy=2
log=""
while getopts "n:c:b:l:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    b) busy=$OPTARG ;;
    l) log=$OPTARG ;;
    *) sed -n '5,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { sed -n '5,12p' "$0" >&2; exit 2; }
[ -n "$log" ] || log="$(mktemp -d "${TMPDIR:-/tmp}/repeat-run.XXXXXX")/run"

hogs=()
stop_hogs() { for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_hogs EXIT
for ((i = 0; i < busy; i++)); do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  hogs+=($!)
done

failed=0
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s)
  set +e
  NO_COLOR=1 FORCE_COLOR=0 taskset -c "$cpus" "$@" >"$log.$i" 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || failed=$((failed + 1))
  echo "run $i: exit $rc, $(($(date +%s) - start)) s$([ "$rc" -eq 0 ] || echo ", see $log.$i")"
done
echo "$failed of $runs failed (cpus $cpus, $busy busy loops beside; load $(cut -d' ' -f1-3 /proc/loadavg))"
[ "$failed" -eq 0 ]
