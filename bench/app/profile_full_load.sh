#!/usr/bin/env bash
# Profiles the console at full load with Debian's perf (linux-perf): runs one round of
# bench_full_load for CASE, attaches `perf record` (software clock sampling, call graphs) to the
# console for the measured window, and prints the top entries by symbol and by thread.
#   bench/app/profile_full_load.sh [CASE=720p-grainy] [SECONDS=20]
# The benchmark itself never needs perf.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
case_name="${1:-720p-grainy}"
seconds="${2:-20}"
bench="$root/build/release/bin/bench_full_load"
out="${PROFILE_OUT:-/tmp/vexto-profile-$case_name}"
mkdir -p "$out"
[ -x "$bench" ] || { echo "build it first: scripts/build release bench_full_load" >&2; exit 2; }
command -v perf >/dev/null || { echo "perf is missing: apt-get install linux-perf" >&2; exit 2; }

fifo="$out/bench.out"
rm -f "$fifo"
"$bench" --profile --rounds 1 --seconds "$seconds" --cases "$case_name" >"$fifo" 2>"$out/bench.err" &
bench_pid=$!
# Waits for the console's measured window to start.
until grep -q "profile window" "$fifo" 2>/dev/null; do
  kill -0 "$bench_pid" 2>/dev/null || { cat "$fifo" "$out/bench.err" >&2; exit 1; }
  sleep 0.2
done
perf record -e cpu-clock -F 499 -g -p "$bench_pid" -o "$out/perf.data" -- sleep "$((seconds - 2))" \
  >/dev/null 2>"$out/perf.err"
wait "$bench_pid" || true
cat "$fifo"
echo
echo "== by library (self), $case_name =="
perf report -i "$out/perf.data" --no-children --stdio -g none --sort dso 2>/dev/null |
  grep -E '^ +[0-9]' | head -12
echo
echo "== by thread and library (FFmpeg's and x264's threads carry the name of the thread that"
echo "   opened their codec) =="
perf report -i "$out/perf.data" --no-children --stdio -g none --sort pid,dso 2>/dev/null |
  grep -E '^ +[0-9]' | head -24
