#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs every target for
# SECONDS seconds (default 60), all at the same time (`--build-only`: only
# builds them).  Each target starts
# from its seed corpus in fuzz/corpus/<name>; what it finds on the way is
# kept in fuzz/corpus-run/<name> (not in git), its output in
# build-fuzz/<name>.log, an input that fails in build-fuzz/<name>-crash-*.
# Fails when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
# --build-only: build the targets and run none (scripts/test.sh builds them
# while other tests run).
build_only=false
if [ "$seconds" = --build-only ]; then build_only=true; fi

targets=()
for source in fuzz/*_fuzz.cc; do
  targets+=("$(basename "$source" .cc)")
done

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSMIKAN_FUZZ=ON -DPOSMIKAN_WINDOW=OFF \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-fuzz "${targets[@]}"
if $build_only; then exit 0; fi

declare -A pids
for name in "${targets[@]}"; do
  mkdir -p "$root/fuzz/corpus-run/$name"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/build-fuzz/$name" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$root/build-fuzz/$name-" \
    "$root/fuzz/corpus-run/$name" "$root/fuzz/corpus/$name" >"$root/build-fuzz/$name.log" 2>&1 &
  pids[$name]=$!
done

status=0
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $name clean, $runs executions in ${seconds}s"
  else
    echo "fuzz: $name FAILED, see build-fuzz/$name.log" >&2
    tail -n 30 "build-fuzz/$name.log" >&2
    status=1
  fi
done
exit $status
