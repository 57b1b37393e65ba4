#!/usr/bin/env bash
# Whole-process time and peak memory of indexing a large mail file, beside
# `grep -c` counting the ETX bytes of the same file (warm cache, best of 3).
#
#   scripts/bench_index_memory.sh [DIRECTORY] [MEGABYTES]
#
# DIRECTORY (default /tmp/pmk-index-memory) gets RECMAIL.FIL and SNDMAIL.FIL
# of MEGABYTES each (default 1000) from build/bench_mail_index, which also
# prints its own throughput figures; files already there are used again.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bench="$top/build/bench_mail_index"
dir=${1:-/tmp/pmk-index-memory}
mb=${2:-1000}
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
mkdir -p "$dir"
# The index opens ID.FIL in the current directory (and creates it when it is
# missing): run where the files are, never in the checkout.
dir=$(cd "$dir" && pwd)
cd "$dir"
if [ ! -s "$dir/RECMAIL.FIL" ] || [ ! -s "$dir/SNDMAIL.FIL" ]; then
  "$bench" "$dir" "$mb"
fi
best() {  # command...: prints "seconds peak_kb" of the fastest of three runs
  local b="" m=""
  for _ in 1 2 3; do
    local out
    # Not to /dev/null: grep notices it and stops at the first match.
    out=$( { /usr/bin/time -f "%e %M" "$@" >"$dir/.out"; } 2>&1 | tail -1)
    if [ -z "$b" ] || awk -v a="${out% *}" -v b="$b" 'BEGIN{exit !(a<b)}'; then b=${out% *}; m=${out#* }; fi
  done
  echo "$b $m"
}
for kind in R S; do
  file="$dir/RECMAIL.FIL"; [ $kind = S ] && file="$dir/SNDMAIL.FIL"
  cat "$file" >/dev/null
  mails=$("$bench" --once $kind "$file")
  read -r t m < <(best "$bench" --once $kind "$file")
  read -r gt gm < <(best env LC_ALL=C grep -c $'\x03' "$file")
  awk -v k=$kind -v n="$mails" -v t="$t" -v m="$m" -v gt="$gt" -v gm="$gm" 'BEGIN {
    printf "%s: %d mails  index %.2f s, peak %.1f MiB (%.0f bytes a mail)   grep -c %.2f s, peak %.1f MiB   time %.2fx grep\n",
      k == "R" ? "received" : "send", n, t, m / 1024, m * 1024 / n, gt, gm / 1024, t / gt }'
done
