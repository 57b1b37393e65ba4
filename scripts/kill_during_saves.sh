#!/usr/bin/env bash
# Kills posmikan with SIGKILL at random moments while it writes its files,
# and checks after every kill that nothing is left half written.
#
# Saves of a whole file: posmikan saves LPARAM.FIL again and again; after
# every kill LPARAM.FIL must be whole: the old content or one of the new
# ones, byte for byte, never anything else, and still readable by its owner
# alone.  A kill in the middle of a save may leave that save's temporary
# file; the next save removes it, so after a last save that runs to its end
# no temporary file may stay.
#
# Appends of a mail: posmikan copies a received mail of 4.4 MB from
# RECMAIL.FIL to COPY.FIL again and again (each copy is a 4.4 MB append).  A
# kill in the middle of an append leaves the first part of the mail in
# COPY.FIL and the append's journal beside it.  The next start that opens
# COPY.FIL (listing it, or appending to it) must put it back first: after
# that every mail in COPY.FIL is the whole mail, byte for byte, and no
# journal is left.
#
#   scripts/kill_during_saves.sh [POSMIKAN] [RUNS]
#
# POSMIKAN defaults to build/posmikan, RUNS to 100 (for each of the two
# parts).  Each run starts the program headless on a scratch copy of
# data/demo.  Saves: keys for ten saves (f･4, item 1, set 1, a new name,
# HOME CLR, W), killed after a random delay of up to 150 ms.  Appends: keys
# for ten copies (f･3, item 2, RET, then HOME CLR, C, "COPY.FIL", RET ten
# times) into a COPY.FIL that holds the mail once, killed after a random
# delay of up to 400 ms; then every other run lists COPY.FIL and the others
# copy the mail once more, to the end.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$here/build/posmikan}")
runs=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$here"/data/demo/* "$work"/
chmod 600 "$work/LPARAM.FIL"
cd "$work"

f4=$'\e[14~'
home=$'\e[H'
# One save: item 1 of the settings menu, set 1, the name typed, HOME CLR, W.
save_keys() { printf '\r\r%s%sW' "$1" "$home"; }

# The contents a save can leave: found by saving once to the end.
initial=$(base64 -w0 LPARAM.FIL)
content_after() {
  cp LPARAM.FIL "$work/keep"
  { printf '%s' "$f4"; save_keys "$1"; } | "$bin" --headless >/dev/null 2>&1 || true
  base64 -w0 LPARAM.FIL
  cp "$work/keep" LPARAM.FIL
}
content_a=$(content_after AAAA)
content_b=$(content_after BBBB)
if [[ "$content_a" == "$initial" || "$content_a" == "$content_b" ]]; then
  echo "FAIL: a save did not change LPARAM.FIL; cannot tell the contents apart" >&2
  exit 1
fi

{
  printf '%s' "$f4"
  for k in 1 2 3 4 5; do
    save_keys AAAA
    save_keys BBBB
  done
} >"$work/keys"

temporaries() { find . -maxdepth 1 -name '.LPARAM.FIL.??????' | wc -l; }

bad=0 left_temporary=0 most_temporaries=0 as_initial=0 as_a=0 as_b=0
for ((run = 1; run <= runs; run++)); do
  "$bin" --headless <"$work/keys" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 150)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  now=$(base64 -w0 LPARAM.FIL)
  case "$now" in
    "$initial") as_initial=$((as_initial + 1)) ;;
    "$content_a") as_a=$((as_a + 1)) ;;
    "$content_b") as_b=$((as_b + 1)) ;;
    *)
      echo "FAIL: run $run: LPARAM.FIL is neither the old nor a new content" >&2
      bad=$((bad + 1))
      cp LPARAM.FIL "$work/../lparam-run-$run.bad" 2>/dev/null || true
      ;;
  esac
  if [[ "$(stat -c %a LPARAM.FIL)" != 600 ]]; then
    echo "FAIL: run $run: LPARAM.FIL is no longer owner-only" >&2
    bad=$((bad + 1))
  fi
  t=$(temporaries)
  ((t > 0)) && left_temporary=$((left_temporary + 1))
  ((t > most_temporaries)) && most_temporaries=$t
done

# A last save to its end removes what the kills left.
{ printf '%s' "$f4"; save_keys AAAA; } | "$bin" --headless >/dev/null 2>&1 || true
remaining=$(temporaries)

echo "saves: $runs runs, killed at random moments during ten saves each"
echo "LPARAM.FIL after the kill: old $as_initial, new (AAAA) $as_a, new (BBBB) $as_b, anything else $bad"
echo "kills that left a temporary file: $left_temporary (at most $most_temporaries at once)"
echo "temporary files after the last save: $remaining"

# ---- appends -------------------------------------------------------------

python3 - <<'EOF'
header = b"No.1" + b"SAKURA TARO     " + b"  ABC12345" + b" " * 10 + b"96/04/01 10:23 x\r\n" + b"Subject : the long mail\r\n"
body = b"".join(b"line %07d of the long mail, a text to make it long enough.\r\n" % i for i in range(70000))
open("RECMAIL.FIL", "wb").write(header + body)
EOF
cp RECMAIL.FIL "$work/copy-start" # COPY.FIL starts with one whole mail
f3=$'\e[13~'
down=$'\e[B'
copy_keys() {
  printf '%s%s\r\r' "$f3" "$down"
  for ((k = 0; k < $1; k++)); do printf '%sCCOPY.FIL\r' "$home"; done
}
copy_keys 10 >"$work/copy-keys"
copy_keys 1 >"$work/copy-one"
printf '%s%s\rCOPY.FIL\r' "$f3" "$down" >"$work/list-keys"
journal=.COPY.FIL.journal

# Prints the number of whole mails and of other mails in COPY.FIL.
count_mails() {
  python3 - <<'EOF'
mail = open("RECMAIL.FIL", "rb").read()
mails = open("COPY.FIL", "rb").read().split(b"\x03")
whole = sum(1 for m in mails if m == mail)
print(whole, len(mails) - whole)
EOF
}

appends=0 cut_by_kill=0 partial_left=0 journals_left=0 mails_checked=0
for ((run = 1; run <= runs; run++)); do
  cp "$work/copy-start" COPY.FIL
  "$bin" --headless <"$work/copy-keys" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [[ -e $journal ]]; then
    appends=$((appends + 1))
    read -r _ cut < <(count_mails)
    ((cut > 0)) && cut_by_kill=$((cut_by_kill + 1))
  fi
  # The next start opens COPY.FIL: by listing it, or by appending to it.
  if ((run % 2)); then
    "$bin" --headless <"$work/list-keys" >/dev/null 2>&1 || true
  else
    "$bin" --headless <"$work/copy-one" >/dev/null 2>&1 || true
  fi
  read -r whole other < <(count_mails)
  mails_checked=$((mails_checked + whole + other))
  if ((other > 0)); then
    echo "FAIL: run $run: COPY.FIL holds $other mail(s) that are not the whole mail" >&2
    partial_left=$((partial_left + other))
  fi
  if [[ -e $journal ]]; then
    echo "FAIL: run $run: the journal is still there" >&2
    journals_left=$((journals_left + 1))
  fi
done

echo "appends: $runs runs, killed at random moments during ten copies of a $(stat -c %s RECMAIL.FIL)-byte mail each"
echo "kills in the middle of an append (journal left): $appends, of them with a cut mail in COPY.FIL: $cut_by_kill"
echo "mails in COPY.FIL after the next start, all runs: $mails_checked, not whole: $partial_left"
echo "journals left after the next start: $journals_left"
if ((bad > 0 || remaining > 0 || partial_left > 0 || journals_left > 0)); then
  echo "FAIL"
  exit 1
fi
echo "PASS"
