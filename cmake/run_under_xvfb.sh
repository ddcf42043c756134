#!/bin/sh
# Runs a command on a private Xvfb server.
# - The display number is picked and the server started under one lock on
#   the machine, on a number no server holds (lock file, socket file or
#   abstract socket), and the server itself reports when it accepts
#   clients. xvfb-run -a picks the number from the lock files with no lock
#   of its own; when parallel runs take ten picks in a row it runs the
#   command on a display it never started ("could not connect to display").
# - -noreset: a server resets when its last client leaves, and a client
#   that connects during the reset is refused. A test program that closes
#   its application and opens the next one (one per suite) connects just
#   then.
# - GCC 12's sanitizer runtime misreads now and then where a dynamic TLS
#   block lies: its __tls_get_addr interceptor takes a block that happens to
#   start 16 bytes into a page for one with a pre-2.25 glibc header and reads
#   the two words before it as the block's start and size. LeakSanitizer's
#   tracer then scans that made-up range at exit and crashes ("Tracer caught
#   signal 11", "LeakSanitizer has encountered a fatal error"). The display
#   libraries (Mesa's drivers and Qt's plug-ins, loaded with dlopen) give
#   every thread such blocks, so a window test met it now and then.
#   intercept_tls_get_addr=0 leaves those blocks untracked: leaks are still
#   checked, only pointers held in the dynamic TLS of those libraries are not
#   roots (GCC 14 finds the blocks through its allocator instead).
set -eu
if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/velloran-xvfb.XXXXXX")
server=
clean_up() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$dir/ready"
touch "$dir/authority"
exec 9>/tmp/velloran-xvfb.lock
flock 9
# A number is free when no server holds its lock file, its socket file or
# its abstract socket (a server whose socket file was unlinked still holds
# the abstract one).
in_use() {
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] ||
        grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix
}
number=98
ready=
attempts=0
while [ -z "$ready" ] && [ "$attempts" -lt 20 ]; do
    number=$((number + 1))
    if in_use "$number"; then
        continue
    fi
    attempts=$((attempts + 1))
    xauth -q -f "$dir/authority" add ":$number" . "$(mcookie)"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        -auth "$dir/authority" 3>"$dir/ready" 9>&- >"$dir/server.log" 2>&1 &
    server=$!
    # The number arrives once the server accepts connections; nothing (the
    # pipe closed) when it failed to start.
    read -r ready <"$dir/ready" || true
    if [ "$ready" != "$number" ]; then
        wait "$server" 2>/dev/null || true
        server=
        ready=
    fi
done
exec 9>&-
if [ -z "$ready" ]; then
    echo "$0: Xvfb did not start (display :$number):" >&2
    cat "$dir/server.log" >&2
    exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
# - No session bus: with none named, libdbus (Qt's accessibility bridge
#   asks for one) "autolaunches" one by forking dbus-launch from a process
#   whose other threads may hold the sanitizer allocator's lock at that
#   moment; the child then waits on it for ever in opendir's malloc, and
#   the test with it. A bus address on a socket that does not exist is
#   refused at once, with no fork.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
status=0
DISPLAY=":$number" XAUTHORITY="$dir/authority" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "$0: the command failed ($status); the server on :$number said:" >&2
    cat "$dir/server.log" >&2
    kill -0 "$server" 2>/dev/null || echo "$0: the server is gone" >&2
fi
exit "$status"
