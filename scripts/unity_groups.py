#!/usr/bin/env python3
"""Sorts a library's sources into unity batches whose files can share one translation unit.

A library's sources are small: most of what a compiler does for one of them
is reading and generating the headers it includes, so the sanitizer trees
compile them in batches, as they do the test programs. Unlike a test file, a
library source keeps its helpers in a plain anonymous namespace and its
constants at namespace scope, where they have internal linkage: two files
that both define `member()` or `kLogTarget` there cannot share a unit (a
redefinition), and two that define `member()` with different parameters
must not (one file's call could quietly pick the other's overload). So this
script reads every source's names of internal linkage - what its anonymous
namespaces declare at their top level, and what it declares `static`,
`constexpr` or `const` at namespace scope - and puts each file into the
first batch, in path order, that holds none of its names and has room.
A file that defines a macro or uses a namespace at namespace scope stays
alone: the macro or the namespace's names would reach the files after it.

Usage: unity_groups.py <batch size> <source>...
Prints one line per source: "<source>|<batch number>", or "<source>|" for
a file that compiles alone.
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
ALONE = "#alone"
# How each token moves the depth of template angle brackets.
ANGLE = {"<": 1, ">": -1, ">>": -2}
MACRO = re.compile(r"[A-Z][A-Z0-9_]*_[A-Z0-9_]+")
# A macro called with arguments, such as BENCHMARK(BM_Name).
CALLED_MACRO = re.compile(r"[A-Z][A-Z0-9_]+")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|>>|<<|\d[\w.']*|\S")
DEFINE = re.compile(r"^\s*#\s*define\s", re.M)
KEYWORDS = {"struct", "class", "enum", "union"}


def strip(text: str) -> str:
    """The text without comments, string and character literals or preprocessor lines."""
    text = re.sub(r'R"([^()\\\s]{0,16})\((.*?)\)\1"', '""', text, flags=re.S)
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "'" and re.search(r"(?<![\w.])\d[\w.']*$", text[max(0, i - 64) : i]):
            # A digit separator (1'000), not a character literal.
            out.append(c)
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        else:
            out.append(c)
            i += 1
    lines = []
    continued = False
    for line in "".join(out).split("\n"):
        directive = continued or line.lstrip().startswith("#")
        continued = directive and line.rstrip().endswith("\\")
        lines.append("" if directive else line)
    return "\n".join(lines)


def without_attributes(head: list[str]) -> list[str]:
    """The head without its [[attributes]]."""
    out: list[str] = []
    k = 0
    while k < len(head):
        if head[k] == "[" and k + 1 < len(head) and head[k + 1] == "[":
            depth = 0
            while k < len(head):
                depth += {"[": 1, "]": -1}.get(head[k], 0)
                k += 1
                if depth == 0:
                    break
            continue
        out.append(head[k])
        k += 1
    return out


def declared_name(head: list[str]) -> str | None:
    """The name a namespace-scope declaration's head (without its attributes)
    declares, if it is unqualified."""
    if not head:
        return None
    if head[0] == "template":
        depth = 0
        for k, tok in enumerate(head[1:], 1):
            depth += ANGLE.get(tok, 0)
            if depth <= 0 and tok in (">", ">>"):
                head = head[k + 1 :]
                break
    for k, tok in enumerate(head):
        if tok in KEYWORDS and k + 1 < len(head):
            rest = head[k + 1 :]
            if rest and rest[0] == "class":
                rest = rest[1:]
            if rest and IDENT.fullmatch(rest[0]):
                return rest[0]
    if not head:
        return None
    if head[0] == "using" and len(head) > 2 and head[2] == "=":
        return head[1]
    if head[0] in ("using", "namespace", "extern", "friend"):
        return None
    depth = 0
    for k, tok in enumerate(head):
        depth += ANGLE.get(tok, 0)
        if tok not in ANGLE and depth <= 0 and tok in ("(", "[", "=", "{"):
            if k == 0 or not IDENT.fullmatch(head[k - 1]):
                return None
            if k >= 2 and head[k - 2] in ("::", "operator", "~"):
                return None
            return head[k - 1]
    last = head[-1]
    if IDENT.fullmatch(last) and (len(head) < 2 or head[-2] != "::"):
        return last
    return None


def without_macros(head: list[str]) -> list[str]:
    """The head without the macros in front of it. A macro such as one that
    opens a region of pragmas may stand before a declaration without a
    semicolon of its own; a macro called with arguments goes with them, and
    if what follows is no declaration (BENCHMARK(BM_Name)->Unit(...), which
    registers a function), the head declares nothing."""
    while head:
        if head[1:2] == ["("] and CALLED_MACRO.fullmatch(head[0]):
            depth = 0
            for k, tok in enumerate(head[1:], 1):
                depth += {"(": 1, ")": -1}.get(tok, 0)
                if depth == 0:
                    break
            head = head[k + 1 :]
            if head and not IDENT.fullmatch(head[0]):
                return []
        elif MACRO.fullmatch(head[0]):
            head = head[1:]
        else:
            break
    # The rest of such a call after a braced argument (->ArgsProduct({...})->Unit(...)).
    if head and head[0] in (")", "->", "."):
        return []
    return head


def internal_names(text: str) -> set[str]:
    tokens = TOKEN.findall(strip(text))
    names: set[str] = set()
    # Each open brace: "anon" or "named" for a namespace, "body" for anything else.
    stack: list[str] = []
    head: list[str] = []
    k = 0
    while k < len(tokens):
        tok = tokens[k]
        at_namespace_scope = all(kind != "body" for kind in stack)
        if tok == "{":
            if at_namespace_scope:
                head = without_macros(head)
                if head[:1] == ["namespace"]:
                    stack.append("anon" if len(head) == 1 else "named")
                elif head[:2] == ["extern", '""']:
                    stack.append("named")
                else:
                    stack.append("body")
                    record(head, stack[:-1], names)
                head = []
            else:
                stack.append("body")
        elif tok == "}":
            if stack:
                stack.pop()
            if all(kind != "body" for kind in stack):
                head = []
        elif tok == ";":
            if at_namespace_scope:
                record(without_macros(head), stack, names)
                head = []
        elif at_namespace_scope:
            head.append(tok)
        k += 1
    return names


def record(head: list[str], stack: list[str], names: set[str]) -> None:
    head = without_attributes(head)
    if not head:
        return
    # A using-declaration's name reaches the files after it, as does a
    # using-directive's namespace (such a file compiles alone).
    # An alias may be declared again for the same type.
    if head[0] == "using" and len(head) > 2 and head[2] == "=":
        names.add(head[1] + "=" + "".join(head[3:]))
        return
    if head[0] == "using" and "=" not in head:
        if head[1:2] == ["namespace"]:
            names.add(ALONE)
        elif IDENT.fullmatch(head[-1]):
            # Two files may declare the same using-declaration; a file that
            # defines the name cannot share a unit with one that uses it.
            names.add(head[-1] + "=" + "".join(head[1:]))
        return
    name = declared_name(head)
    if name:
        names.add(name)
    # An unscoped enumeration's enumerators join the names around it.
    if head[0] == "enum" and "class" not in head[:2]:
        names.update(t for t in head if IDENT.fullmatch(t))


def fits(taken: set[str], names: set[str]) -> bool:
    """Whether a file's names can join those of a batch: no name defined twice,
    and a using-declaration's name only beside the same using-declaration."""
    if taken & {name for name in names if "=" not in name}:
        return False
    plain = {name.split("=", 1)[0] for name in taken}
    for name in names:
        base = name.split("=", 1)[0]
        if base in plain and name not in taken:
            return False
    return True


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


class Headers:
    """The names a module's own headers declare, and which of them a file includes."""

    def __init__(self) -> None:
        self.names: dict[str, set[str]] = {}

    def included(self, path: str, text: str, seen: set[str]) -> None:
        """Adds to seen the module's headers that the file includes, directly or not."""
        root = path.split("/src/", 1)[0]
        for name in INCLUDE.findall(text):
            for base in (os.path.dirname(path), root + "/src", root + "/include"):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    if candidate not in seen:
                        seen.add(candidate)
                        with open(candidate, encoding="utf-8", errors="replace") as f:
                            header = f.read()
                        if candidate not in self.names:
                            self.names[candidate] = internal_names(header)
                        self.included(candidate, header, seen)
                    break

    def names_of(self, path: str, text: str) -> set[str]:
        """A file's names: what it declares itself, less what its headers
        declare (the definitions of their functions), and the names of its
        headers tagged as such: files may share what headers declare (as any
        file including two of them does), while a file that defines one of
        those names for itself stays apart from files that see the header's."""
        seen: set[str] = set()
        self.included(path, text, seen)
        declared: set[str] = set()
        tagged: set[str] = set()
        for header in seen:
            for name in self.names[header]:
                base = name.split("=", 1)[0]
                declared.add(base)
                tagged.add(name if "=" in name else base + "=#header")
        own = {name for name in internal_names(text) if name.split("=", 1)[0] not in declared}
        return own | tagged


def main() -> int:
    size = int(sys.argv[1])
    batches: list[tuple[set[str], int]] = []
    headers = Headers()
    for source in sys.argv[2:]:
        with open(source, encoding="utf-8", errors="replace") as f:
            text = f.read()
        names = headers.names_of(source, text)
        if DEFINE.search(text) or ALONE in names:
            print(f"{source}|")
            continue
        for index, (taken, count) in enumerate(batches):
            if count < size and fits(taken, names):
                taken |= names
                batches[index] = (taken, count + 1)
                break
        else:
            index = len(batches)
            batches.append((set(names), 1))
        print(f"{source}|{index}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
