#!/usr/bin/env python3
"""Checks that the READMEs say what the build registers and stay readable.

The front README and docs/DEVELOPING.md mark three lists with HTML
comments, <!-- NAME --> before and <!-- /NAME --> after; each names its
entries in backticks, one entry per pair (the first pair on a line),
`make` targets as `make <target>`:
- "modules" (README.md): the module folders, in the order of
  VELLORAN_MODULES in the top-level CMakeLists.txt, each of which must have
  its README.md;
- "make targets" (docs/DEVELOPING.md): the targets .PHONY declares in the
  Makefile;
- "fuzz harnesses" (docs/DEVELOPING.md): the harnesses velloran_fuzz_target
  registers in any CMakeLists.txt.
A folder at the top that builds a module (it has a CMakeLists.txt) but is
missing from VELLORAN_MODULES is reported too.
The front README stays under FRONT_PAGE_LINES lines and every picture it
shows exists. A module's README is a reference page: no run of more than
MAX_RUN lines without a blank line, and no dated entry (a date as
YYYY-MM-DD): dated figures go to the module's bench/HISTORY.md.
Usage: check_readme.py [repository root]
"""
import pathlib
import re
import sys

# Folders at the top with a CMakeLists.txt that are not modules.
NOT_MODULES = {"fuzz"}
FRONT_PAGE_LINES = 250
MAX_RUN = 40
DATE = re.compile(r"\b20\d\d-\d\d-\d\d\b")


def marked_list(readme: str, name: str) -> list[str] | None:
    match = re.search(rf"<!-- {re.escape(name)} -->(.*?)<!-- /{re.escape(name)} -->", readme, re.S)
    if match is None:
        return None
    entries = []
    for line in match.group(1).splitlines():
        if name == "modules":
            # One module a line, its name first and what it is after it.
            first = re.search(r"`([^`]+)`", line)
            entries += [first.group(1)] if first else []
        else:
            entries += re.findall(r"`([^`]+)`", line)
    return entries


def page_problems(name: str, text: str) -> list[str]:
    """A reference page's own rules: short runs, no dated entries."""
    problems = []
    run = 0
    for number, line in enumerate(text.splitlines(), 1):
        run = 0 if not line.strip() else run + 1
        if run == MAX_RUN + 1:
            problems.append(f"{name}:{number - MAX_RUN}: more than {MAX_RUN} lines without a "
                            "blank line; break the text into paragraphs")
        if DATE.search(line):
            problems.append(f"{name}:{number}: a dated entry; dated figures go to bench/HISTORY.md")
    return problems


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
        page = root / module / "README.md"
        if not page.is_file():
            problems.append(f"{module}/ has no README.md")
            continue
        problems += page_problems(f"{module}/README.md", page.read_text(encoding="utf-8"))

    lines = readme.count("\n")
    if lines >= FRONT_PAGE_LINES:
        problems.append(f"README.md has {lines} lines; the front page stays under "
                        f"{FRONT_PAGE_LINES} (the rest belongs in docs/)")
    for picture in re.findall(r"!\[[^\]]*\]\(([^)]+)\)", readme):
        if not (root / picture).is_file():
            problems.append(f"README.md shows {picture}, which does not exist")

    lists = {
        "modules": ("module", modules, True),
        "make targets": ("make target", phony_targets(root), False),
        "fuzz harnesses": ("fuzz harness", fuzz_harnesses(root), False),
    }
    developing = (root / "docs" / "DEVELOPING.md").read_text(encoding="utf-8")
    for marker, (what, built, ordered) in lists.items():
        page, text = ("README.md", readme) if marker == "modules" else (
            "docs/DEVELOPING.md", developing)
        listed = marked_list(text, marker)
        if listed is None:
            problems.append(f"{page} has no list marked <!-- {marker} -->")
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
