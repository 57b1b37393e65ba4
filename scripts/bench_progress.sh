#!/usr/bin/env bash
# What the progress line costs: `posmikan export` (mbox) and `posmikan
# search --count` of a large received-mail file with standard error on a
# pty, once drawing the line and once with --quiet (no line), in turn RUNS
# times; the medians, their difference, and the lines drawn a second.
#
#   scripts/bench_progress.sh [DIRECTORY] [MEGABYTES] [RUNS] [POSMIKAN]
#
# DIRECTORY (default /tmp/pmk-progress-bench) gets RECMAIL.FIL of MEGABYTES
# (default 1000) from build/bench_mail_index; a file already there is used
# again.  The pty is script(1)'s, for both runs of a pair.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bench="$top/build/bench_mail_index"
dir=${1:-/tmp/pmk-progress-bench}
mb=${2:-1000}
runs=${3:-3}
pmk=${4:-$top/build/posmikan}
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
[ -x "$pmk" ] || { echo "no binary: $pmk" >&2; exit 1; }
command -v script >/dev/null || { echo "script(1) is needed (bsdutils)" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$dir"
if [ ! -s RECMAIL.FIL ]; then
  "$bench" "$dir" "$mb" >/dev/null
  rm -f SNDMAIL.FIL ID.FIL
fi
cat RECMAIL.FIL >/dev/null  # into the page cache
size=$(stat -c %s RECMAIL.FIL)
echo "RECMAIL.FIL: $size bytes"
# Seconds of one run on a pty; what the pty showed goes to $dir/.shown.
on_pty() {
  local start end
  start=$(date +%s.%N)
  script -qec "$*" "$dir/.shown" >/dev/null || true  # search exits 1 when nothing matched
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}'
}
median() { sort -n | awk '{v[NR]=$1} END{print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
compare() {  # name, then the command without and with --quiet in the place of {}
  local name=$1 cmd=$2 shown="" quiet="" lines=0 k
  for ((k = 0; k < runs; ++k)); do
    shown+="$(on_pty "${cmd//\{\}/}") "
    lines=$(($(grep -ao $'\033\\[K' "$dir/.shown" | wc -l) - 1))  # each line, and the clearing
    quiet+="$(on_pty "${cmd//\{\}/--quiet}") "
  done
  local s q
  s=$(echo "$shown" | tr ' ' '\n' | grep . | median)
  q=$(echo "$quiet" | tr ' ' '\n' | grep . | median)
  awk -v n="$name" -v s="$s" -v q="$q" -v l="$lines" -v sz="$size" 'BEGIN{
    printf "%-22s line %7.2f s   --quiet %7.2f s   difference %+6.2f%%   %d lines drawn (%.1f a second)   %.1f MB/s\n",
      n, s, q, (s - q) / q * 100, l, l / s, sz / q / 1e6}'
}
compare "export -o mbox" "$pmk export --kind=R {} -o $dir/out.mbox $dir/RECMAIL.FIL"
rm -f "$dir/out.mbox"
compare "search --count" "$pmk search --kind=R --count {} --text=zzzzqqqq $dir/RECMAIL.FIL"
rm -f "$dir/.shown"
