#!/usr/bin/env bash
# Kills posmikan with SIGKILL at random moments while it saves LPARAM.FIL
# again and again, and checks after every kill that LPARAM.FIL is whole:
# the old content or one of the new ones, byte for byte, never anything
# else, and still readable by its owner alone.  A kill in the middle of a
# save may leave that save's temporary file; the next save removes it, so
# after a last save that runs to its end no temporary file may stay.
#
#   scripts/kill_during_saves.sh [POSMIKAN] [RUNS]
#
# POSMIKAN defaults to build/posmikan, RUNS to 100.  Each run starts the
# program headless on a scratch copy of data/demo with keys for ten saves
# (f･4, item 1, set 1, a new name, HOME CLR, W), and kills it after a random
# delay of up to 150 ms.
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

echo "runs: $runs, killed at random moments during ten saves each"
echo "LPARAM.FIL after the kill: old $as_initial, new (AAAA) $as_a, new (BBBB) $as_b, anything else $bad"
echo "kills that left a temporary file: $left_temporary (at most $most_temporaries at once)"
echo "temporary files after the last save: $remaining"
if ((bad > 0 || remaining > 0)); then
  echo "FAIL"
  exit 1
fi
echo "PASS"
