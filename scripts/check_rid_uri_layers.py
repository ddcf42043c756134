#!/usr/bin/env python3
"""Checks that rid-uri's folders include one another only downward.

The order is the numbered list under "## Layout" in rid-uri/README.md: a
folder may include itself and the folders listed before it, never one listed
after it. The module root (error.hpp, point3d.hpp, ...) is the lowest.
Usage: check_rid_uri_layers.py [repository root]
"""
import pathlib
import re
import sys


def layer_order(readme: str) -> list[str]:
    section = readme.split("## Layout", 1)
    if len(section) < 2:
        sys.exit("rid-uri/README.md has no '## Layout' section")
    body = section[1].split("\n## ", 1)[0]
    order = []
    for item in re.split(r"\n(?=\d+\. )", body):
        if not re.match(r"\d+\. ", item.strip()):
            continue
        head = item.strip().split(":", 1)[0]
        if "module root" in head:
            order.append("")
        for folder in re.findall(r"`([a-z_/]+)/`", head):
            order.append(folder)
    return order


def folder_of(relative: str, order: list[str]) -> str:
    best = ""
    for folder in order:
        if folder and (relative == folder or relative.startswith(folder + "/")):
            if len(folder) > len(best):
                best = folder
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    order = layer_order((root / "rid-uri" / "README.md").read_text(encoding="utf-8"))
    module = root / "rid-uri"
    bases = [module / "include" / "rid_uri", module / "src"]
    problems = []
    for base in bases:
        for path in sorted(base.rglob("*.[hc]pp")):
            relative = path.relative_to(base).as_posix()
            own = folder_of(relative, order)
            if "/" in relative and own == "":
                problems.append(f"{path}: folder is not in the README's layout map")
                continue
            text = path.read_text(encoding="utf-8")
            for match in re.finditer(r'^#include "(?:rid_uri/)?([^"]+)"', text, re.M):
                target = match.group(1)
                if target.startswith("lib_"):
                    continue
                other = folder_of(target, order)
                if order.index(other) > order.index(own):
                    problems.append(
                        f"{path}: {own or 'module root'}/ includes {target}, "
                        f"which the README's map places above it")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
