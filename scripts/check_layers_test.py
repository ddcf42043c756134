#!/usr/bin/env python3
"""The layering check on a small module of its own: it passes on includes
that go down or stay level, and fails, naming the file, on one that goes up,
on a file its map does not place, and on an include of a place it does not
know. Usage: check_layers_test.py
"""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).with_name("check_layers.py")

README = """# lib-demo

## Layout

From the lowest:

1. `base/`, `top/records.hpp`: the records every layer passes.

2. `core/`: the sessions.

3. `http/`, then `top/`: the routes and the build.

## Next
"""

# (name, {file: text}, expected exit status, text the report must hold)
CASES = [
    ("downward and level", {}, 0, ""),
    ("an include upward",
     {"src/core/bad.cpp": '#include "lib_demo/http/routes.hpp"\n'}, 1,
     "core/ includes http/routes.hpp"),
    ("a private include upward",
     {"src/core/bad.cpp": '#include "http/detail.hpp"\n'}, 1,
     "core/ includes http/detail.hpp"),
    ("the rest of a low file's folder",
     {"include/lib_demo/core/bad.hpp": '#include "lib_demo/top/build.hpp"\n'}, 1,
     "core/ includes top/build.hpp"),
    ("a folder the map leaves out",
     {"src/extra/new.cpp": '#include "lib_demo/base/text.hpp"\n'}, 1,
     "folder is not in the README's layout map"),
    ("an include of an unknown place",
     {"src/core/bad.cpp": '#include "lib_demo/nowhere/x.hpp"\n'}, 1,
     "which the README's map does not place"),
]

BASE_FILES = {
    "include/lib_demo/base/text.hpp": "#pragma once\n",
    "include/lib_demo/top/records.hpp": '#include "lib_demo/base/text.hpp"\n',
    "include/lib_demo/core/session.hpp": '#include "lib_demo/top/records.hpp"\n',
    "src/core/session.cpp": ('#include "lib_demo/core/session.hpp"\n'
                             '#include "lib_base/log.hpp"\n#include <vector>\n'),
    "include/lib_demo/http/routes.hpp": '#include "lib_demo/core/session.hpp"\n',
    "src/http/detail.hpp": '#include "lib_demo/http/routes.hpp"\n',
    "src/top/build.cpp": '#include "lib_demo/top/build.hpp"\n#include "http/detail.hpp"\n',
    "include/lib_demo/top/build.hpp": '#include "lib_demo/http/routes.hpp"\n',
}


def run_case(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        module = root / "lib-demo"
        for name, text in {"README.md": README, **BASE_FILES, **files}.items():
            path = module / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return subprocess.run([sys.executable, str(SCRIPT), str(root), "lib-demo"],
                              capture_output=True, text=True, check=False)


def main() -> int:
    failures = 0
    for name, files, status, text in CASES:
        result = run_case(files)
        if result.returncode != status or text not in result.stdout:
            failures += 1
            print(f"{name}: exit {result.returncode} (wanted {status}), report:\n"
                  f"{result.stdout}{result.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
