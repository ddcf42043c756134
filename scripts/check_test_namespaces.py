#!/usr/bin/env python3
"""Checks that every test source keeps its tests and helpers in its own namespace.

The test programs are unity builds: several test sources share one
translation unit. A helper in a plain anonymous namespace would meet a
same-named helper of another file there, as a redefinition or, worse, as an
overload that a call in the other file silently picks. So each file holding
tests opens a namespace named after the file (`namespace lib_base::thread_test`
for thread_test.cpp) and puts its TESTs and anonymous namespaces inside it.
Usage: check_test_namespaces.py [repository root]
"""
import pathlib
import re
import sys

TEST_MACRO = re.compile(r"^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P)\(")
OPEN = re.compile(r"^namespace ([\w:]*) ?\{")
CLOSE = re.compile(r"^\}  // namespace")


def problems(path: pathlib.Path) -> list[str]:
    text = path.read_text(encoding="utf-8")
    if not re.search(TEST_MACRO.pattern, text, re.M):
        return []  # a support source: it defines what a header declares
    stem = path.stem
    found = []
    stack: list[str] = []
    for number, line in enumerate(text.splitlines(), 1):
        inside = any(name == stem or name.endswith("::" + stem) for name in stack)
        opened = OPEN.match(line)
        if opened:
            # An anonymous namespace outside the file's own one is shared
            # with the other files of its batch.
            if opened.group(1) == "" and not inside:
                found.append(f"{path}:{number}: an anonymous namespace outside ...::{stem}")
            stack.append(opened.group(1))
        elif CLOSE.match(line):
            if stack:
                stack.pop()
        elif TEST_MACRO.match(line) and not inside:
            found.append(f"{path}:{number}: a test outside namespace ...::{stem}")
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = []
    for path in sorted(root.glob("*/tests/*.cpp")):
        found.extend(problems(path))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
