#!/usr/bin/env bash
# The whole test suite: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each
# fuzz target.  The Release, sanitizer and fuzz builds run while the normal
# build's tests do, which spend much of their time waiting on terminals and
# lines.  At the end: one line naming the
# tests that were skipped and why, and a check that the run left the
# checkout as it found it (everything it writes goes to the build
# directories, the ignored fuzz/corpus-run/ or temporary directories).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

# What git reports as changed or untracked before the run; the run must add
# nothing to it.
tree_state() { git status --porcelain --untracked-files=all 2>/dev/null || true; }
in_git=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=true
tree_before=$(tree_state)

echo "== build and test (release) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build

logs=$(mktemp -d "${TMPDIR:-/tmp}/pmk-test-logs.XXXXXX")
builders=()
stop_builders() {
  local p
  for p in "${builders[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${builders[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap stop_builders EXIT
# The other builds, in the background: the sanitizer build (needed next,
# at the normal priority), and at a lower one the Release build (what a
# packager builds: it must stay free of warnings) followed by the fuzz
# targets' build.
(
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOSMIKAN_SANITIZE=ON -DPOSMIKAN_WINDOW=OFF >/dev/null
  ninja -C build-asan
) >"$logs/asan.log" 2>&1 &
asan_build=$!
builders+=("$asan_build")
(
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  nice -n 10 ninja -C build-release -j"$(((jobs + 1) / 2))" posmikan hostsim
  if [ -x scripts/fuzz.sh ]; then nice -n 10 scripts/fuzz.sh --build-only; fi
) >"$logs/other.log" 2>&1 &
other_builds=$!
builders+=("$other_builds")
# waits for a background build; on failure shows its log and stops.
wait_build() {  # pid log what
  if ! wait "$1"; then
    echo "the $3 failed:" >&2
    tail -n 60 "$2" >&2
    exit 1
  fi
}

ctest --test-dir build -j"$jobs" --output-on-failure --output-junit "$logs/release.xml"

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer) =="
wait_build "$asan_build" "$logs/asan.log" "sanitizer build"
tail -n 1 "$logs/asan.log"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -E '^e2e\.' --output-junit "$logs/asan.xml"

echo "== Release build (what a packager builds: it must stay free of warnings) =="
wait_build "$other_builds" "$logs/other.log" "Release or fuzz build"
grep -E '^ninja: |^\[[0-9]+/[0-9]+\] Linking' "$logs/other.log" | tail -n 3 || true

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets (short run) =="
  scripts/fuzz.sh 20
fi

echo "== skipped tests and the checkout =="
python3 scripts/skipped_tests.py "release=$logs/release.xml" "sanitizers=$logs/asan.xml"
if $in_git; then
  tree_after=$(tree_state)
  if [ "$tree_after" != "$tree_before" ]; then
    echo "the run changed the checkout (files outside the build directories):" >&2
    diff <(echo "$tree_before") <(echo "$tree_after") >&2 || true
    exit 1
  fi
  echo "checkout: unchanged by the run"
else
  echo "checkout: not a git work tree, not checked"
fi
