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
docs/ARCHITECTURE.md marks three tables the same way:
- "layers": every module (and a target of a folder other than the folder's
  module, such as velloran_client_checks) in one layer, and no module
  linking a target of a later layer;
- "module graph": one row a module, its public and its private links to
  other modules' targets, as its velloran_module call (DEPS, PRIVATE_LIBS)
  and its target_link_libraries calls give them;
- "threads": every name the sources under src/, include/ and app/ give a
  thread (the literal handed to NamedThread, set_current_thread_name and
  the thread-starting helpers, or held by a k...Thread... constant), and no
  other; a literal the code extends ("velloran-replica-" + id) is listed as
  a prefix followed by N or <id>.
Before it reads the real pages the script checks itself: a copy of the
architecture page with a link, a thread or a layer changed must fail.
The front README stays under FRONT_PAGE_LINES lines and every picture it
shows exists. A module's README is a reference page: no run of more than
MAX_RUN lines without a blank line, no dated entry (a date as
YYYY-MM-DD) and no figure of one day's run (the machine's load, medians of
runs): measured figures go to the module's bench/HISTORY.md with their
date. It has a "Contract" section: what the module promises and refuses
(its limits, its errors, its threads).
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
# The marks of a day's measurement: the machine's load, medians of runs.
DAY_FIGURE = re.compile(r"\bat load \d|\bload \d+( to \d+)?[);,]|\bmedians? of (\d|three|five)|"
                        r"\bloaded \d+-core|\bone run at load", re.I)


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
        elif DAY_FIGURE.search(line):
            problems.append(f"{name}:{number}: a figure of one day's run (its load or medians); "
                            "measured figures go to bench/HISTORY.md with their date")
    if not re.search(r"^## Contract$", text, re.M):
        problems.append(f"{name}: no \"## Contract\" section saying what the module promises "
                        "and refuses (its limits, its errors, its threads)")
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


def cmake_calls(text: str, function: str) -> list[list[str]]:
    """The arguments of each call of `function` in a CMake file, comments left out."""
    text = re.sub(r"#[^\n]*", "", text)
    calls = []
    for match in re.finditer(rf"\b{function}\s*\(", text):
        depth, start = 1, match.end()
        for end in range(start, len(text)):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            if depth == 0:
                calls.append(text[start:end].split())
                break
    return calls


def keyword_values(arguments: list[str], keyword: str, keywords: set[str]) -> list[str]:
    values, inside = [], False
    for argument in arguments:
        if argument in keywords:
            inside = argument == keyword
        elif inside:
            values.append(argument)
    return values


MODULE_KEYWORDS = {"DEPS", "LIBS", "PRIVATE_LIBS", "TEST_LIBS", "BENCH_LIBS", "TEST_FILTER",
                   "GUI_LSAN_SUPPRESSIONS", "TEST_PROPERTIES", "TSAN_TESTS", "STRESS_TESTS",
                   "GUI_SUITES"}
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


def build_graph(root: pathlib.Path, modules: list[str]):
    """Each module's public and private links to targets of module folders,
    and the folder each such target belongs to."""
    owner = {}
    texts = {}
    for module in modules:
        cmake = root / module / "CMakeLists.txt"
        texts[module] = cmake.read_text(encoding="utf-8") if cmake.is_file() else ""
        owner[module.replace("-", "_")] = module
        for call in cmake_calls(texts[module], "add_library"):
            owner.setdefault(call[0], module)
    links = {}
    for module in modules:
        target = module.replace("-", "_")
        public, private = [], []
        for call in cmake_calls(texts[module], "velloran_module"):
            if call and call[0] == target:
                public += keyword_values(call[1:], "DEPS", MODULE_KEYWORDS)
                public += keyword_values(call[1:], "LIBS", MODULE_KEYWORDS)
                private += keyword_values(call[1:], "PRIVATE_LIBS", MODULE_KEYWORDS)
        for call in cmake_calls(texts[module], "target_link_libraries"):
            if call and call[0] == target:
                for keyword in ("PUBLIC", "INTERFACE"):
                    public += keyword_values(call[1:], keyword, LINK_KEYWORDS)
                private += keyword_values(call[1:], "PRIVATE", LINK_KEYWORDS)
        links[module] = ([name for name in public if name in owner],
                         [name for name in private if name in owner])
    return links, owner


THREAD_CALLS = re.compile(r"\b(set_current_thread_name|NamedThread::start|NamedThread|"
                          r"spawn_task_thread|spawn_library_thread|AsyncRuntime::start|"
                          r"start_thread|WorkerStart|PeriodicTask::spawn|BlockingPool)\s*[({]")
THREAD_CONSTANT = re.compile(r"\b(?:k\w*Thread\w*|thread_name)\s*=\s*\"([^\"]+)\"")
THREAD_NAME = re.compile(r"\"([a-z][a-z0-9]*(?:-[a-z0-9]+)+-?)\"(\s*\+)?")


def call_arguments(text: str, open_at: int) -> str:
    depth = 0
    for end in range(open_at, len(text)):
        depth += {"(": 1, "{": 1, ")": -1, "}": -1}.get(text[end], 0)
        if depth == 0:
            return text[open_at:end]
    return text[open_at:]


def code_thread_names(root: pathlib.Path, modules: list[str]) -> dict[str, str]:
    """Each thread name the sources give, a prefix ending in "-" where the
    code extends it, with the first file that gives it."""
    names = {}
    for module in modules:
        for folder in ("src", "include", "app"):
            for source in sorted((root / module / folder).glob("**/*")):
                if source.suffix not in (".cpp", ".hpp"):
                    continue
                text = re.sub(r"//[^\n]*", "", source.read_text(encoding="utf-8"))
                where = str(source.relative_to(root))
                for call in THREAD_CALLS.finditer(text):
                    for literal in THREAD_NAME.finditer(call_arguments(text, call.end() - 1)):
                        name = literal.group(1)
                        if literal.group(2) and not name.endswith("-"):
                            name += "-"
                        names.setdefault(name, where)
                for constant in THREAD_CONSTANT.finditer(text):
                    if THREAD_NAME.fullmatch(f'"{constant.group(1)}"'):
                        names.setdefault(constant.group(1), where)
    return names


def table_rows(page: str, marker: str) -> list[list[list[str]]] | None:
    """The rows of a marked table, each cell as the names it spells in backticks."""
    match = re.search(rf"<!-- {re.escape(marker)} -->(.*?)<!-- /{re.escape(marker)} -->", page,
                      re.S)
    if match is None:
        return None
    rows = []
    for line in match.group(1).splitlines():
        line = line.strip()
        if not line.startswith("|") or set(line) <= set("|-: "):
            continue
        rows.append([re.findall(r"`([^`]+)`", cell) for cell in line.strip("|").split("|")])
    return rows[1:]  # the first row is the heading


def architecture_problems(page: str, modules: list[str], links, owner,
                          threads: dict[str, str]) -> list[str]:
    name = "docs/ARCHITECTURE.md"
    problems = []
    layers = table_rows(page, "layers")
    graph = table_rows(page, "module graph")
    listed_threads = table_rows(page, "threads")
    for marker, rows in (("layers", layers), ("module graph", graph), ("threads", listed_threads)):
        if rows is None:
            problems.append(f"{name} has no table marked <!-- {marker} -->")
    if problems:
        return problems

    layer_of = {}
    for number, row in enumerate(layers):
        for entry in row[1] if len(row) > 1 else []:
            if entry in layer_of:
                problems.append(f"{name}: `{entry}` stands in two layers")
            layer_of[entry] = number
    for module in modules:
        if module not in layer_of:
            problems.append(f"{name}: module `{module}` is in no layer")
    for entry in sorted(set(layer_of) - set(modules) - set(owner)):
        problems.append(f"{name}: layer entry `{entry}` is no module or target of the build")

    def layer(target: str) -> int | None:
        return layer_of.get(target, layer_of.get(owner.get(target, "")))

    rows = {}
    for row in graph:
        if not row or len(row[0]) != 1:
            continue
        module = row[0][0]
        if module in rows:
            problems.append(f"{name}: module `{module}` has two rows in the module graph")
        rows[module] = (row[1] if len(row) > 1 else [], row[2] if len(row) > 2 else [])
    for module in sorted(set(rows) - set(modules)):
        problems.append(f"{name}: the module graph has `{module}`, which the build does not have")
    for module in modules:
        if module not in rows:
            problems.append(f"{name}: module `{module}` has no row in the module graph")
            continue
        for kind, listed, built in (("links", rows[module][0], links[module][0]),
                                    ("links inside", rows[module][1], links[module][1])):
            for target in sorted(set(listed) - set(built)):
                problems.append(f"{name}: `{module}` {kind} `{target}` in the module graph, "
                                f"but not in {module}/CMakeLists.txt")
            for target in sorted(set(built) - set(listed)):
                problems.append(f"{name}: {module}/CMakeLists.txt {kind}"
                                f" `{target}`, which the module graph leaves out")
        for target in links[module][0] + links[module][1]:
            mine, theirs = layer(module), layer(target)
            if mine is not None and theirs is not None and theirs > mine:
                problems.append(f"{name}: `{module}` links `{target}` of a later layer")

    listed = set()
    for row in listed_threads:
        for entry in row[0] if row else []:
            listed.add(re.sub(r"-(N|<[a-z]+>|…)$", "-", entry))
    for thread in sorted(set(threads) - listed):
        shown = f"`{thread}` and a number or id" if thread.endswith("-") else f"`{thread}`"
        problems.append(f"{name}: {threads[thread]} names a thread {shown}, which the thread "
                        "table leaves out")
    for thread in sorted(listed - set(threads)):
        problems.append(f"{name}: the thread table lists `{thread}`, which no source names")
    return problems


def self_check(page: str, modules: list[str], links, owner, threads: dict[str, str]) -> list[str]:
    """Changes to the architecture page that its check must notice."""
    server = "| `velloran-server` | `lib_service`, "
    changes = {
        "a link left out": [(server, "| `velloran-server` | ")],
        "a link added": [(server, server + "`velloran_client`, ")],
        "a thread left out": [("| `velloran-voxel-walk-N` ", "| voxel walkers ")],
        "a thread that no code names": [("| `ui-timer` |", "| `ui-timer`, `velloran-nowhere` |")],
        "a module in a later layer": [("| engine | `rid-uri` |", "| engine | |"),
                                      ("| program | `velloran` |", "| program | `velloran`, `rid-uri` |")],
    }
    problems = []
    for what, replacements in changes.items():
        changed = page
        for old, new in replacements:
            if old not in changed:
                problems.append(f"check_readme.py's own check: docs/ARCHITECTURE.md no longer "
                                f"holds {old!r}; make {what} elsewhere")
            changed = changed.replace(old, new, 1)
        found = architecture_problems(changed, modules, links, owner, threads)
        if not found:
            problems.append(f"check_readme.py's own check: {what} in docs/ARCHITECTURE.md went "
                            "unnoticed")
    return problems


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

    architecture = (root / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8")
    links, owner = build_graph(root, modules)
    threads = code_thread_names(root, modules)
    problems += self_check(architecture, modules, links, owner, threads)
    problems += architecture_problems(architecture, modules, links, owner, threads)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
