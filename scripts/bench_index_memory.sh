#!/usr/bin/env bash
# Whole-process time and peak memory of a browser showing the first page of
# a large mail file (index, sort, the nine rows read back), beside `grep -c`
# counting the ETX bytes of the same file: warm cache, the two run in turn
# five times, medians.
#
#   scripts/bench_index_memory.sh [DIRECTORY] [MEGABYTES]
#
# DIRECTORY (default /tmp/pmk-index-memory) gets RECMAIL.FIL and SNDMAIL.FIL
# of MEGABYTES each (default 1000) from build/bench_mail_index, which also
# prints its own throughput figures; files already there are used again.
# The memory goal checked is 16 MiB + 32 bytes a mail.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
index_bench="$top/build/bench_mail_index"
browser_bench="$top/build/bench_mail_browser"
dir=${1:-/tmp/pmk-index-memory}
mb=${2:-1000}
runs=5
for b in "$index_bench" "$browser_bench"; do
  [ -x "$b" ] || { echo "build first: $b is missing" >&2; exit 1; }
done
mkdir -p "$dir"
# The index opens ID.FIL in the current directory (and creates it when it is
# missing): run where the files are, never in the checkout.
dir=$(cd "$dir" && pwd)
cd "$dir"
if [ ! -s "$dir/RECMAIL.FIL" ] || [ ! -s "$dir/SNDMAIL.FIL" ]; then
  "$index_bench" "$dir" "$mb"
fi
once() {  # command...: prints "seconds peak_kb"
  # Not to /dev/null: grep notices it and stops at the first match.  The
  # wall time is taken to the nanosecond (time's own is to 10 ms).
  local start end peak
  start=$(date +%s%N)
  peak=$( { /usr/bin/time -f "%M" "$@" >"$dir/.out"; } 2>&1 | tail -1)
  end=$(date +%s%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f", (e - s) / 1e9}') $peak"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for kind in R S; do
  file="$dir/RECMAIL.FIL"; [ $kind = S ] && file="$dir/SNDMAIL.FIL"
  cat "$file" >/dev/null
  mails=$(LC_ALL=C tr -cd '\003' <"$file" | wc -c)  # ETX bytes: the mails but one
  mails=$((mails + 1))
  once "$browser_bench" --first-page $kind "$dir" >/dev/null  # warm-up
  ts=() ms=() gts=() gms=() ratios=()
  for _ in $(seq $runs); do
    read -r t m < <(once "$browser_bench" --first-page $kind "$dir")
    read -r gt gm < <(once env LC_ALL=C grep -c $'\x03' "$file")
    ts+=("$t"); ms+=("$m"); gts+=("$gt"); gms+=("$gm")
    ratios+=("$(awk -v a="$t" -v b="$gt" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}')")
  done
  t=$(printf '%s\n' "${ts[@]}" | median); m=$(printf '%s\n' "${ms[@]}" | median)
  gt=$(printf '%s\n' "${gts[@]}" | median); gm=$(printf '%s\n' "${gms[@]}" | median)
  r=$(printf '%s\n' "${ratios[@]}" | median)
  awk -v k=$kind -v n="$mails" -v t="$t" -v m="$m" -v gt="$gt" -v gm="$gm" -v r="$r" 'BEGIN {
    goal = 16 * 1024 * 1024 + 32 * n
    printf "%s browser, first page: %d mails  %.3f s, peak %.1f MiB (%.1f bytes a mail; goal %.1f MiB: %s)   grep -c %.3f s, peak %.1f MiB   time %.2fx grep (median of pairs)\n",
      k == "R" ? "received" : "send", n, t, m / 1024, m * 1024 / n, goal / 1048576,
      m * 1024 <= goal ? "met" : "missed", gt, gm / 1024, r }'
done
