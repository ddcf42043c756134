#!/usr/bin/env bash
# beside.sh LOG BACKGROUND... -- FOREGROUND...: runs the BACKGROUND command at
# the lowest CPU priority, its output to LOG, while FOREGROUND runs as usual,
# and waits for both. `make check` builds the ThreadSanitizer tree this way
# while the sanitizer tree's tests run: those wait about half their time on
# the servers, windows and files they start, and the build takes only the
# cores they leave idle. Fails as the first of them that fails; a failed
# foreground stops the background, a failed background shows the end of its
# log.
set -uo pipefail
log="$1"
shift
background=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  background+=("$1")
  shift
done
if [ $# -lt 2 ] || [ "${#background[@]}" -eq 0 ]; then
  echo "usage: beside.sh LOG BACKGROUND... -- FOREGROUND..." >&2
  exit 2
fi
shift
mkdir -p "$(dirname "$log")"
# A group of its own, so that stopping it stops its compilers too.
setsid nice -n 19 "${background[@]}" > "$log" 2>&1 &
pid=$!
stop_background() { kill -- "-$pid" 2> /dev/null; wait "$pid" 2> /dev/null; }
trap 'stop_background; exit 130' INT TERM
"$@"
foreground=$?
if [ "$foreground" -ne 0 ]; then
  echo "beside.sh: $* failed ($foreground); stopping ${background[*]}" >&2
  stop_background
  exit "$foreground"
fi
wait "$pid"
background_status=$?
trap - INT TERM
if [ "$background_status" -ne 0 ]; then
  echo "beside.sh: ${background[*]} failed ($background_status); the end of $log:" >&2
  tail -n 60 "$log" >&2
  exit "$background_status"
fi
echo "beside.sh: ${background[*]} was done beside $1 ($log)"
