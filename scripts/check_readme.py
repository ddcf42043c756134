#!/usr/bin/env python3
"""Checks that the README's lists say what the build registers.

The README marks three lists with HTML comments, <!-- NAME --> before and
<!-- /NAME --> after; each names its entries in backticks, one entry per
pair, `make` targets as `make <target>`:
- "modules": the module folders, in the order of VELLORAN_MODULES in the
  top-level CMakeLists.txt, each of which must have its README.md;
- "make targets": the targets .PHONY declares in the Makefile;
- "fuzz harnesses": the harnesses velloran_fuzz_target registers in any
  CMakeLists.txt.
A folder at the top that builds a module (it has a CMakeLists.txt) but is
missing from VELLORAN_MODULES is reported too.
Usage: check_readme.py [repository root]
"""
import pathlib
import re
import sys

# Folders at the top with a CMakeLists.txt that are not modules.
NOT_MODULES = {"fuzz"}


def marked_list(readme: str, name: str) -> list[str] | None:
    match = re.search(rf"<!-- {re.escape(name)} -->(.*?)<!-- /{re.escape(name)} -->", readme, re.S)
    if match is None:
        return None
    return re.findall(r"`([^`]+)`", match.group(1))


def cmake_modules(root: pathlib.Path) -> list[str]:
    text = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"set\(VELLORAN_MODULES\s+([^)]*)\)", text)
    if match is None:
        sys.exit("CMakeLists.txt sets no VELLORAN_MODULES")
    return match.group(1).split()


def phony_targets(root: pathlib.Path) -> list[str]:
    targets = []
    for line in (root / "Makefile").read_text(encoding="utf-8").splitlines():
        if line.startswith(".PHONY:"):
            targets += line.split(":", 1)[1].split()
    return targets


def fuzz_harnesses(root: pathlib.Path) -> list[str]:
    names = []
    for cmake in sorted(root.glob("**/CMakeLists.txt")):
        if "build" in cmake.relative_to(root).parts:
            continue
        for line in cmake.read_text(encoding="utf-8").splitlines():
            match = re.match(r"\s*velloran_fuzz_target\(\s*([A-Za-z0-9_]+)", line)
            if match:
                names.append(match.group(1))
    return names


def compare(what: str, listed: list[str], built: list[str], ordered: bool) -> list[str]:
    problems = []
    for name in sorted(set(listed) - set(built)):
        problems.append(f"the README lists {what} `{name}`, which the build does not register")
    for name in sorted(set(built) - set(listed)):
        problems.append(f"the build registers {what} `{name}`, which the README does not list")
    for name in sorted({n for n in listed if listed.count(n) > 1}):
        problems.append(f"the README lists {what} `{name}` twice")
    if ordered and not problems and listed != built:
        problems.append(f"the README lists the {what}s out of the build's order: "
                        + ", ".join(listed) + "; the build has " + ", ".join(built))
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    readme = (root / "README.md").read_text(encoding="utf-8")
    problems = []

    modules = cmake_modules(root)
    for folder in sorted(p.parent.name for p in root.glob("*/CMakeLists.txt")):
        if folder not in modules and folder not in NOT_MODULES:
            problems.append(f"{folder}/ builds with a CMakeLists.txt but is not in VELLORAN_MODULES")
    for module in modules:
        if not (root / module / "README.md").is_file():
            problems.append(f"{module}/ has no README.md")

    lists = {
        "modules": ("module", modules, True),
        "make targets": ("make target", phony_targets(root), False),
        "fuzz harnesses": ("fuzz harness", fuzz_harnesses(root), False),
    }
    for marker, (what, built, ordered) in lists.items():
        listed = marked_list(readme, marker)
        if listed is None:
            problems.append(f"README.md has no list marked <!-- {marker} -->")
            continue
        if marker == "make targets":
            listed = [entry.split()[1] for entry in listed
                      if entry.startswith("make ") and len(entry.split()) == 2]
        problems += compare(what, listed, built, ordered)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
