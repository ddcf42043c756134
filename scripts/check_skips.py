#!/usr/bin/env python3
"""Names every test GoogleTest skipped in a CTest run, and fails on a skip
that is not on the list below.

A test program started once per suite passes its suite with a skipped test
in it, so a skip is silent in CTest's summary. This reads the run's log
(Testing/Temporary/LastTest.log under the build tree), prints each skipped
test with its reason, and fails when one is not expected: a check that does
not run is a check that CI does not make.
Usage: check_skips.py <build tree>
"""
import os
import pathlib
import re
import sys

# The tests that may skip, each for a reason that lies in the machine, not
# in the code under test.
ALLOWED = {
    # The worker pool has one thread on a one-processor machine.
    "ParallelMapTest.WorkerExceptionIsRaisedInCallerAfterJoin",
    # A machine without IPv6 (or with ::1 taken by another program) cannot
    # show the IPv6 listener.
    "BindListeners.LoopbackIpv4AddsIpv6LoopbackOnTheSamePort",
    "BindListeners.ServesIpv4AloneWhenIpv6LoopbackIsTaken",
    "LaunchServer.MappedAddressNeedsTheToken",
    # Runs only where its suite is started alone, before any other test of
    # the process installs an exception store (one start per test).
    "InitialExceptionStore.ACaptureBeforeAnyInstallLandsInIt",
}

# Tests that mount a disk of their own do it in a private mount namespace
# (ServerProcess::start_server_with_mounts); a user who is not root gets one
# only where the kernel allows user namespaces. Such a skip is allowed in a
# run that is not root's, by its reason; root's run (CI's) makes every mount.
PRIVATE_MOUNT_REASON = "needs a private mount namespace"

SKIPPED = re.compile(r"^\[  SKIPPED \] ([A-Za-z0-9_/]+\.[A-Za-z0-9_/]+) \(")


def main() -> int:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    log = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    if not log.is_file():
        print(f"check_skips: no test log at {log}")
        return 1
    lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
    skipped = {}
    for number, line in enumerate(lines):
        match = SKIPPED.match(line)
        if match and match.group(1) not in skipped:
            # GoogleTest prints the skip's message on the lines before.
            reason = next((lines[k].strip() for k in range(number - 1, max(number - 4, -1), -1)
                           if lines[k].strip() and not lines[k].startswith("[")), "")
            skipped[match.group(1)] = reason
    for name, reason in sorted(skipped.items()):
        print(f"skipped: {name}" + (f" ({reason})" if reason else ""))
    as_root = os.geteuid() == 0
    unexpected = sorted(
        name
        for name, reason in skipped.items()
        if name not in ALLOWED and (as_root or PRIVATE_MOUNT_REASON not in reason)
    )
    for name in unexpected:
        print(f"check_skips: {name} skipped, and is not on the list of tests that may skip "
              "(scripts/check_skips.py): make it run here, or list it with the reason")
    print(f"check_skips: {len(skipped)} skipped, {len(unexpected)} not expected")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
