#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a number of seconds each:
#   scripts/fuzz.sh <build dir> <seconds> [<harness>...]
# (only the named harnesses when some are named). The build lists every
# harness, those in fuzz/ and those kept inside their modules, with its
# corpus folder in <build dir>/fuzz/fuzz_targets.txt. Each starts from its
# committed corpus (fuzz/corpus/<target>/ or the module's, read only)
# and keeps what it finds in <build dir>/fuzz/found/<target>/; a crash, leak
# or timeout is written there as an artifact and fails the run. Inputs worth
# keeping are copied into the committed corpus by hand. Inputs may grow to
# 16 KiB, so that seeds of a few database pages are not cut short. An input
# that runs longer than its harness's time per input is a finding: 10 s, or
# what the build lists for the harness (a committed input that takes longer
# in the instrumented build), or FUZZ_TIMEOUT when that is set.
set -euo pipefail
# Absolute, so that libFuzzer still finds its folders while a harness
# reads a request against another working folder.
build=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shift 2
only=" $* "
status=0
while IFS=$'\t' read -r target corpus listed_timeout; do
  [ -n "$target" ] || continue
  if [ "$only" != "  " ] && [[ "$only" != *" $target "* ]]; then
    continue
  fi
  timeout=${FUZZ_TIMEOUT:-${listed_timeout:-10}}
  found="$build/fuzz/found/$target"
  mkdir -p "$found"
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/${target}_fuzz" "$found" "${corpus:-$root/fuzz/corpus/$target}" \
      -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -max_len=16384 \
      -artifact_prefix="$found/" -print_final_stats=1 >"$found.log" 2>&1; then
    echo "fuzz: $target found a failure; see $found.log and the artifact in $found/"
    status=1
  fi
done <"$build/fuzz/fuzz_targets.txt"
exit $status
