#!/usr/bin/env bash
# The import's peak memory and speed beside the export's, over the same mail.
# Makes a received-mail file of about SIZE_MB megabytes (default 100) of
# Japanese mails, exports it to an mbox (the export's time), then imports
# that mbox into a new received-mail file (the import's time and peak RSS,
# from /usr/bin/time) and checks that the mails came back byte for byte.
# Each is run RUNS times (default 3), export and import in turn, and the
# median time is given (the machine is shared: one run says little), with
# the import's time over the export's.
#
# Usage: scripts/bench_import.sh [SIZE_MB] [POSMIKAN] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-100}
posmikan=$(realpath "${2:-build/posmikan}")
runs=${3:-3}
work=$(mktemp -d /tmp/pmk-bench-import-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$size_mb" <<'PY'
import sys
target = int(sys.argv[1]) << 20
def sj(s): return s.encode("cp932")
line = sj("本日の例会では新年度の予定と会費の納入について話し合いました。〜以上〜") + b"\r\n"
names = [sj("山田太郎"), sj("鈴木花子"), b"Taro Sato", sj("ﾆﾌﾃｨ太郎")]
with open("RECMAIL.FIL", "wb") as f:
    n = 0
    written = 0
    while written < target:
        name = names[n % len(names)].ljust(16)
        head = (sj("発：") + name + sj("（") + b"PMK%05d" % (n % 100000) + sj("）") + sj("　日時：") +
                b"%02d/%02d/%02d %02d:%02d\r\n" % (n % 100, n % 12 + 1, n % 28 + 1, n % 24, n % 60))
        subj = sj("　　件名：") + sj("例会のお知らせ %d" % n) + b"\r\n"
        body = line * (5 + n % 40)
        mail = (b"\x03" if n else b"") + head + subj + body
        f.write(mail)
        written += len(mail)
        n += 1
PY
in_mb=$(( $(stat -c %s RECMAIL.FIL) / 1048576 ))

run() {  # the command: appends "seconds peak-KiB" to times.txt
  /usr/bin/time -f "%e %M" -o time.txt "$@" 2>>report.txt
  cat time.txt >>"$times"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { cut -d' ' -f1 "$1" | median; }
show() {  # label, file of "seconds KiB" lines: the median time, the largest peak
  local secs kib
  secs=$(seconds "$2")
  kib=$(cut -d' ' -f2 "$2" | sort -n | tail -n 1)
  printf '%-8s %6s s  %8.1f MB/s  peak RSS %6d MiB  (median of %d)\n' "$1" "$secs" \
    "$(echo "$in_mb / $secs" | bc -l)" $((kib / 1024)) "$runs"
}

echo "received-mail file: $in_mb MiB, $(tr -cd '\003' <RECMAIL.FIL | wc -c) mails (+1)"
: >export.txt
: >import.txt
for ((k = 0; k < runs; k++)); do
  rm -f out.mbox NEW.FIL
  times=export.txt run "$posmikan" export -o out.mbox RECMAIL.FIL
  times=import.txt run "$posmikan" import out.mbox -o NEW.FIL
  if ! cmp -s RECMAIL.FIL NEW.FIL; then echo "round trip: DIFFERS" >&2; exit 1; fi
done
show export export.txt
show import import.txt
echo "round trip: byte for byte; import/export $(echo "scale=2; $(seconds import.txt) / $(seconds export.txt)" | bc -l)"
tail -n 1 report.txt
