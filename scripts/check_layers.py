#!/usr/bin/env python3
"""Checks that a module's folders include one another only downward.

The order is the numbered list under "## Layout" in <module>/README.md: a
folder may include itself and the folders listed before it, never one listed
after it. An item names its folders as `folder/` and may name single files
(`server/records.hpp`) that sit lower than the rest of their folder; the
longest name that holds a file is its place. The module root is the lowest
place unless an item says "module root". Includes are read in the module's
include/<namespace>/ and src/ trees, as "<namespace>/<path>" or "<path>".
Usage: check_layers.py [repository root] [module folder ...]
(by default rid-uri and velloran-server)
"""
import pathlib
import re
import sys

DEFAULT_MODULES = ["rid-uri", "velloran-server"]


def layer_order(readme: str, name: str) -> list[list[str]]:
    """The places of each numbered item, lowest first."""
    section = readme.split("## Layout", 1)
    if len(section) < 2:
        sys.exit(f"{name} has no '## Layout' section")
    body = section[1].split("\n## ", 1)[0]
    order = [[""]]
    for item in re.split(r"\n(?=\d+\. )", body):
        if not re.match(r"\d+\. ", item.strip()):
            continue
        head = item.strip().split(":", 1)[0]
        places = re.findall(r"`([a-z_/]+/|[a-z_/]+\.hpp)`", head)
        places = [place.rstrip("/") for place in places]
        if "module root" in head:
            order[0] = []
            places.insert(0, "")
        order.append(places)
    return [places for places in order if places]


def place_of(relative: str, order: list[list[str]]) -> tuple[str, int] | None:
    """The longest place that holds `relative`, with its level."""
    best = None
    for level, places in enumerate(order):
        for place in places:
            if place == "":
                holds = "/" not in relative
            else:
                holds = relative == place or relative.startswith(place + "/")
            if holds and (best is None or len(place) > len(best[0])):
                best = (place, level)
    return best


def module_problems(root: pathlib.Path, module: str) -> list[str]:
    folder = root / module
    namespace = module.replace("-", "_")
    readme = folder / "README.md"
    order = layer_order(readme.read_text(encoding="utf-8"), str(readme))
    bases = [folder / "include" / namespace, folder / "src"]
    include = re.compile(rf'^#include "(?:{re.escape(namespace)}/)?([^"]+)"', re.M)
    problems = []
    for base in bases:
        for path in sorted(base.rglob("*.[hc]pp")):
            relative = path.relative_to(base).as_posix()
            own = place_of(relative, order)
            if own is None:
                problems.append(f"{path}: folder is not in the README's layout map")
                continue
            for match in include.finditer(path.read_text(encoding="utf-8")):
                target = match.group(1)
                if "/" in target and target.split("/", 1)[0].startswith(("lib_", "rid_uri",
                                                                          "velloran_")):
                    continue
                other = place_of(target, order)
                if other is None:
                    problems.append(f"{path}: includes {target}, which the README's map "
                                    "does not place")
                elif other[1] > own[1]:
                    problems.append(
                        f"{path}: {own[0] or 'module root'}/ includes {target}, "
                        f"which the README's map places above it")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    modules = sys.argv[2:] or DEFAULT_MODULES
    problems = []
    for module in modules:
        problems += module_problems(root, module)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
