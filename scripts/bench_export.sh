#!/usr/bin/env bash
# Whole-process time and peak memory of `posmikan export` of a large
# received-mail file, as an mbox and as a Maildir (a new one, then the same
# one again), beside `iconv -f CP932 -t UTF-8` over the same file (warm
# cache, best of 3; the Maildir once each, it is slow to remove).
#
#   scripts/bench_export.sh [DIRECTORY] [MEGABYTES] [POSMIKAN]
#
# DIRECTORY (default /tmp/pmk-export-bench) gets RECMAIL.FIL and
# SNDMAIL.FIL of MEGABYTES each (default 100) from build/bench_mail_index;
# files already there are used again.  The exports are written there too,
# and removed at the end.  POSMIKAN (default build/posmikan) is the binary
# measured.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bench="$top/build/bench_mail_index"
dir=${1:-/tmp/pmk-export-bench}
mb=${2:-100}
pmk=${3:-$top/build/posmikan}
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
[ -x "$pmk" ] || { echo "no binary: $pmk" >&2; exit 1; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$dir"
if [ ! -s "$dir/RECMAIL.FIL" ]; then
  "$bench" "$dir" "$mb" >/dev/null
fi
cat RECMAIL.FIL >/dev/null  # into the page cache
measure() {  # runs: prints "seconds peak_kb" of the fastest run
  local runs=$1 b="" m=""
  shift
  for ((k = 0; k < runs; ++k)); do
    local out
    /usr/bin/time -f "%e %M" -o "$dir/.time" "$@" >/dev/null 2>"$dir/.err"
    out=$(tail -1 "$dir/.time")
    if [ -z "$b" ] || awk -v a="${out% *}" -v b="$b" 'BEGIN{exit !(a<b)}'; then b=${out% *}; m=${out#* }; fi
  done
  echo "$b $m"
}
size=$(stat -c %s RECMAIL.FIL)
mails=$(tr -cd '\003' <RECMAIL.FIL | wc -c)
echo "RECMAIL.FIL: $size bytes, about $((mails + 1)) mails"
row() {  # name "seconds peak_kb"
  awk -v n="$1" -v s="${2% *}" -v k="${2#* }" -v sz="$size" \
    'BEGIN{printf "%-34s %7.2f s %7.1f MB/s  peak %8.1f MiB\n", n, s, sz / s / 1e6, k / 1024}'
}
row "iconv -f CP932 -t UTF-8" "$(measure 3 sh -c 'iconv -f CP932 -t UTF-8 RECMAIL.FIL >iconv.out')"
rm -f iconv.out
row "export -o mbox" "$(measure 3 "$pmk" export --kind=R -o out.mbox RECMAIL.FIL)"
rm -f out.mbox
rm -rf md
row "export --format=maildir (new)" "$(measure 1 "$pmk" export --kind=R --format=maildir -o md RECMAIL.FIL)"
row "export --format=maildir (again)" "$(measure 1 "$pmk" export --kind=R --format=maildir -o md RECMAIL.FIL)"
rm -rf md "$dir/.err" "$dir/.time"
