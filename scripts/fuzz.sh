#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a fuzz build for a number of seconds each:
#   scripts/fuzz.sh <build dir> <seconds> <jobs> [<harness>...]
# (only the named harnesses when some are named), <jobs> harnesses at a time.
# The build lists every harness, those in fuzz/ and those kept inside their
# modules, with its corpus folder in <build dir>/fuzz/fuzz_targets.txt. Each
# starts from its committed corpus (fuzz/corpus/<target>/ or the module's,
# read only) and keeps what it finds in <build dir>/fuzz/found/<target>/; a
# crash, leak or timeout is written there as an artifact and fails the run.
# Inputs worth keeping are copied into the committed corpus by hand. Inputs
# may grow to 16 KiB, so that seeds of a few database pages are not cut
# short. An input that runs longer than its harness's time per input is a
# finding: 10 s, or what the build lists for the harness (a committed input
# that takes longer in the instrumented build), or FUZZ_TIMEOUT when that is
# set. An input that takes more memory than its harness may is a finding
# too: the resident size and the largest single allocation, in MB, are the
# harness's row of fuzz/memory_limits.txt (or its default row), passed as
# -rss_limit_mb and -malloc_limit_mb. Stack traces are symbolised by clang
# 19's llvm-symbolizer.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS JOBS [HARNESS...]" >&2
  exit 2
fi
# Absolute, so that libFuzzer still finds its folders while a harness
# reads a request against another working folder.
build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
root=$(cd "$(dirname "$0")/.." && pwd)
shift 3
list="$build/fuzz/fuzz_targets.txt"

symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
if [ ! -x "$symbolizer" ]; then
  echo "fuzz: $symbolizer is missing (scripts/setup.sh fuzz installs llvm-19)" >&2
  exit 1
fi
export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
export PATH="$(dirname "$symbolizer"):$PATH"

for name in "$@"; do
  if ! cut -f1 "$list" | grep -qx -- "$name"; then
    echo "fuzz: no harness is called $name; the harnesses are:" >&2
    cut -f1 "$list" | sort | tr '\n' ' ' >&2
    echo >&2
    exit 2
  fi
done
only=" $* "

# The memory limits, one row per harness: name, rss MB, malloc MB.
limits="$root/fuzz/memory_limits.txt"
declare -A rss_limit malloc_limit
while read -r name rss malloc rest; do
  case "$name" in '' | '#'*) continue ;; esac
  if ! [[ "$rss" =~ ^[1-9][0-9]*$ && "$malloc" =~ ^[1-9][0-9]*$ && -z "$rest" ]]; then
    echo "fuzz: $limits: the row of $name is not <harness> <rss MB> <malloc MB>" >&2
    exit 2
  fi
  if [ "$name" != default ] && ! cut -f1 "$list" | grep -qx -- "$name"; then
    echo "fuzz: $limits names $name, which is no harness" >&2
    exit 2
  fi
  rss_limit[$name]=$rss
  malloc_limit[$name]=$malloc
done <"$limits"
if [ -z "${rss_limit[default]:-}" ]; then
  echo "fuzz: $limits has no default row" >&2
  exit 2
fi

# One harness: its result is the file <found>.status, read after all ended.
run_one() {
  local target=$1 corpus=$2 listed_timeout=$3
  local timeout=${FUZZ_TIMEOUT:-${listed_timeout:-10}}
  local found="$build/fuzz/found/$target"
  mkdir -p "$found"
  local rss=${rss_limit[$target]:-${rss_limit[default]}}
  local malloc=${malloc_limit[$target]:-${malloc_limit[default]}}
  local command=("$build/fuzz/${target}_fuzz" "$found" "${corpus:-$root/fuzz/corpus/$target}"
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss"
    -malloc_limit_mb="$malloc" -max_len=16384 -artifact_prefix="$found/" -print_final_stats=1)
  echo "${command[*]}" >"$found.log"
  local status=0
  "${command[@]}" >>"$found.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$found.log" | grep -o '[0-9]*$' || echo '?') inputs, peak $(grep -m1 -o \
      'stat::peak_rss_mb: *[0-9]*' "$found.log" | grep -o '[0-9]*$' || echo '?') MB of $rss)"
  else
    echo "fuzz: $target found a failure; see $found.log and the artifact in $found/"
  fi
  echo "$status" >"$found.status"
}

targets=()
running=0
while IFS=$'\t' read -r target corpus listed_timeout; do
  [ -n "$target" ] || continue
  if [ "$only" != "  " ] && [[ "$only" != *" $target "* ]]; then
    continue
  fi
  targets+=("$target")
  rm -f "$build/fuzz/found/$target.status"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $target for ${seconds}s, at most ${rss_limit[$target]:-${rss_limit[default]}} MB" \
    "resident and ${malloc_limit[$target]:-${malloc_limit[default]}} MB an allocation"
  run_one "$target" "$corpus" "$listed_timeout" &
  running=$((running + 1))
done <"$list"
wait

failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "$build/fuzz/found/$target.status" 2>/dev/null)" != 0 ]; then
    failed+=("$target")
  fi
done
echo "fuzz: ${#targets[@]} harnesses run, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
