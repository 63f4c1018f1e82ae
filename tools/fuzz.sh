#!/usr/bin/env bash
# Builds the libFuzzer target (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs it for the
# given number of seconds (default 180) on JOBS parallel jobs (default 2), starting from the committed seed
# corpus. New inputs go to build/fuzz/corpus (not into the repository); crashes, timeouts and leaks are
# written to build/fuzz/findings/ and make the script fail.
#   tools/fuzz.sh [seconds] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
jobs=${2:-2}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build/fuzz/corpus
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
status=0
build/fuzz/bin/zox_fuzz -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$work" tests/fuzz/corpus || status=$?
if compgen -G "$findings/*" >/dev/null; then
  echo "fuzz: findings in $findings:" >&2
  ls -l "$findings" >&2
  exit 1
fi
exit "$status"
