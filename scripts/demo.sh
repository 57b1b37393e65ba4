#!/usr/bin/env bash
# Runs Posmikan in the demo working directory, preparing it when missing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$top/demo"
for f in "$top"/data/demo/*; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  [ -e "$top/demo/$name" ] || cp "$f" "$top/demo/$name"
done
# LPARAM.FIL is never created by the program: start from the empty template.
[ -e "$top/demo/LPARAM.FIL" ] || cp "$top/data/template/LPARAM.FIL" "$top/demo/LPARAM.FIL"
chmod 600 "$top/demo/LPARAM.FIL"
cd "$top/demo"
exec "$top/build/posmikan" "$@"
