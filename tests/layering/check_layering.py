#!/usr/bin/env python3
"""Checks which folder of the product may include which.

Usage: check_layering.py [SOURCE_ROOT]

Every `#include "..."` of the C++ sources is mapped to the folder ("unit") it
names and checked against ALLOWED below. Also checked: core units stay Qt-free
and include no ui/ header; product code never includes tests/ or bench/; the
GUI programs' main.cpp stays an entry point only; no cycle between units, and
no include cycle between the files of one unit.

Prints one line per violation (`file:line: unit X may not include Y (...)`)
and exits 1, or prints a one-line summary and exits 0.
"""

import os
import re
import subprocess
import sys
from collections import defaultdict

CORE = "<any core unit>"  # every unit without /ui, other than widgets and apps/*
ANY = "<any unit>"  # every unit but the entry points

# unit -> the other units it may include. A unit may always include its own
# headers. A new subsystem adds its line(s) here; `<folder>/ui` is the unit of
# that folder's windows.
ALLOWED = {
    "net":            [],
    "shell":          ["net"],
    "shell/ui":       ["shell", "net"],
    "launcher":       ["shell", "net"],
    "launcher/ui":    ["launcher", "shell/ui", "shell", "net"],
    "discovery":      ["net", "shell"],
    "lan":            ["net", "shell"],
    "lan/ui":         ["lan", "webimage", "widgets", "shell/ui", "shell", "net"],
    "mainwindow":     ["discovery", "shell", "net"],
    "mainwindow/ui":  ["mainwindow", "discovery", "lan", "lan/ui", "launcher", "launcher/ui",
                       "wifi", "wifi/ui", "usb", "usb/ui", "firmware", "firmware/ui", "serial",
                       "widgets", "shell/ui", "shell", "net"],
    "widgets":        ["net"],
    "devsim":         ["discovery", "lan", "wifi", "net", "shell"],
    "wifi":           ["discovery", "net", "shell"],
    "wifi/ui":        ["wifi", "printer", "discovery", "widgets", "shell/ui", "shell", "net"],
    # Subsystems still to come: until their code says otherwise they build on
    # net and shell only, and their windows on their own core plus the shared UI.
    "firmware":       ["serial", "lan", "net", "shell"],
    "firmware/ui":    ["firmware", "serial", "lan", "widgets", "shell/ui", "shell", "net"],
    "webimage":       ["lan", "net", "shell"],
    "webimage/ui":    ["webimage", "lan", "widgets", "shell/ui", "shell", "net"],
    "printer":        ["usb", "wifi", "discovery", "net", "shell"],
    "printer/ui":     ["printer", "usb", "widgets", "shell/ui", "shell", "net"],
    "serial":         ["net", "shell"],
    "serial/ui":      ["serial", "widgets", "shell/ui", "shell", "net"],
    "usb":            ["wifi", "discovery", "net", "shell"],
    "usb/ui":         ["usb", "printer", "serial", "wifi", "discovery", "widgets", "shell/ui",
                       "shell", "net"],
    # Entry points.
    "apps/mgrctl":    [CORE],
    "apps/mgr":       [ANY],
    "apps/KT41WMgr":  [ANY],
    "apps/QX41WMgr":  [ANY],
    "apps/QXLanMgr":  [ANY],
}

# Entry points of the GUI programs: their main.cpp only hands over to the
# mainwindow/launcher code.
GUI_PROGRAMS = ["mgr", "KT41WMgr", "QX41WMgr", "QXLanMgr"]
MAIN_MAX_LINES = 15

# Folders that may include anything and that product code never includes.
UNCHECKED = ["tests", "bench"]

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl")
SKIPPED_DIRS = {"build", ".git"}

INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
QT_ANGLE_RE = re.compile(r"^Q\w*(/|$)")
QT_QUOTED_RE = re.compile(r"^(Q\w*|Qt\w*/.*)$")
CONTROL_KEYWORDS = {"if", "for", "while", "switch", "catch"}


def is_ui_unit(unit):
    return unit.endswith("/ui")


def is_core_unit(unit):
    return not is_ui_unit(unit) and unit != "widgets" and not unit.startswith("apps/")


def is_generated(include):
    name = include.rsplit("/", 1)[-1]
    return (name.startswith("ui_") and name.endswith(".h")) or name.endswith(".moc") or (
        name.startswith("moc_") and name.endswith(".cpp"))


def unit_of(path):
    """The unit a repository-relative path belongs to; None for tests/ and bench/."""
    parts = path.split("/")
    if parts[0] in UNCHECKED:
        return None
    if len(parts) < 2:
        return "."
    if parts[0] == "apps":
        return "apps/" + parts[1] if len(parts) > 2 else "apps"
    if len(parts) > 2 and parts[1] == "ui":
        return parts[0] + "/ui"
    return parts[0]


def may_include(unit, target):
    allowed = ALLOWED.get(unit)
    if allowed is None:
        return False
    if ANY in allowed:
        return target in ALLOWED and not target.startswith("apps/")
    if CORE in allowed and target in ALLOWED and is_core_unit(target):
        return True
    return target in allowed


def strip_comments(text):
    """Blanks out comments and raw string literals (keeping line breaks) so
    that what they hold is not taken for includes or braces."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' and re.search(r"(?<![\w])(u8|u|U|L)?R$", text[max(0, i - 3):i]):
            m = re.compile(r'"([^()\\\s]{0,16})\(').match(text, i)
            end = text.find(")" + m.group(1) + '"', m.end()) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def list_sources(root):
    """Repository-relative paths of the C++ sources: what git knows of (tracked,
    plus new files not ignored) when root is a git work tree, else a walk."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True, text=True, check=True).stdout.split("\0")
        use_git = os.path.realpath(top) == os.path.realpath(root)
    except (OSError, subprocess.CalledProcessError):
        use_git = False
    if use_git:
        paths = [p for p in listed if p and os.path.isfile(os.path.join(root, p))]
    else:
        paths = []
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames
                                 if d not in SKIPPED_DIRS and not d.startswith("."))
            rel = os.path.relpath(dirpath, root)
            for f in filenames:
                paths.append(f if rel == "." else rel.replace(os.sep, "/") + "/" + f)
    return sorted({p for p in paths
                   if p.endswith(SOURCE_SUFFIXES) and p.split("/")[0] not in SKIPPED_DIRS})


class Include:
    def __init__(self, path, line, kind, text, target):
        self.path = path      # including file
        self.line = line
        self.kind = kind      # '<' or '"'
        self.text = text      # as written
        self.target = target  # repository-relative path for quoted includes, else None

    def where(self):
        return f"{self.path}:{self.line}"

    def spelled(self):
        return f"<{self.text}>" if self.kind == "<" else f'"{self.text}"'


def read_includes(root, path, top_folders):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    result = []
    for m in INCLUDE_RE.finditer(text):
        kind, inc = m.group(1), m.group(2).strip()
        line = text.count("\n", 0, m.start()) + 1
        target = None
        if kind == '"':
            if "/" in inc and inc.split("/")[0] in top_folders:
                target = os.path.normpath(inc)
            else:
                target = os.path.normpath(os.path.join(os.path.dirname(path), inc))
            target = target.replace(os.sep, "/")
        result.append(Include(path, line, kind, inc, target))
    return result


def find_cycles(edges):
    """One cycle (list of nodes, first repeated at the end) per strongly
    connected component that has one."""
    index, low, stack, on_stack, sccs = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative Tarjan, so deep include chains cannot hit the recursion limit.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                sccs.append(comp)

    for v in sorted(edges):
        if v not in index:
            visit(v)

    cycles = []
    for comp in sccs:
        members = set(comp)
        start = min(comp)
        if len(comp) == 1 and start not in edges.get(start, ()):
            continue
        # Shortest way back to start inside the component.
        prev, frontier, found = {start: None}, [start], None
        while frontier and found is None:
            nxt = []
            for v in frontier:
                for w in sorted(edges.get(v, ())):
                    if w == start:
                        found = v
                        break
                    if w in members and w not in prev:
                        prev[w] = v
                        nxt.append(w)
                if found is not None:
                    break
            frontier = nxt
        path = [start]
        v = found
        while v is not None and v != start:
            path.append(v)
            v = prev[v]
        cycles.append([start] + list(reversed(path[1:])) + [start])
    return sorted(cycles)


def count_code_lines(text):
    return sum(1 for line in text.splitlines() if line.strip())


def functions_outside_main(text):
    """(line, name) of every function body in an entry point's main.cpp other
    than main's (and what is nested in it). Lambdas outside main count too."""
    code = strip_comments(text)
    code = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', code)
    code = re.sub(r"^[ \t]*#.*$", "", code, flags=re.M)
    found = []
    scopes = []  # one entry per open brace: 'namespace', 'main', 'function' or 'other'
    for m in re.finditer(r"[{}]", code):
        if m.group() == "}":
            if scopes:
                scopes.pop()
            continue
        head = code[:m.start()]
        tail = head[max(head.rfind(";"), head.rfind("{"), head.rfind("}")) + 1:]
        if re.search(r"\bnamespace\b|\bextern\s*\"\"\s*$", tail):
            scopes.append("namespace")
            continue
        # A body follows a parameter list, maybe with qualifiers, a trailing
        # return type or a constructor's initialiser list; a lambda may also
        # follow its capture list directly.
        call = re.search(r"(\]|[\w:~]+|operator\s*[^\s(]+)\s*"
                         r"\([^()]*(?:\([^()]*\)[^()]*)*\)[\w\s:&*<>,\->]*$", tail)
        if call:
            name = "lambda" if call.group(1) == "]" else call.group(1).split("::")[-1]
        elif re.search(r"\[[^\[\]]*\]\s*(mutable\s*)?$", tail):
            name = "lambda"
        else:
            scopes.append("other")
            continue
        if name in CONTROL_KEYWORDS or any(s in ("main", "function") for s in scopes):
            scopes.append("other" if name in CONTROL_KEYWORDS else "function")
            continue
        if name == "main" and all(s == "namespace" for s in scopes):
            scopes.append("main")
            continue
        found.append((code.count("\n", 0, m.start()) + 1, name))
        scopes.append("function")
    return found


class Checker:
    def __init__(self, root):
        self.root = root
        self.violations = []

    def report(self, where, message):
        self.violations.append(f"{where}: {message}")

    def run(self):
        paths = list_sources(self.root)
        product = [p for p in paths if unit_of(p) is not None]
        top_folders = set(UNCHECKED) | {"apps"} | {u.split("/")[0] for u in ALLOWED}
        top_folders |= {p.split("/")[0] for p in paths if "/" in p}

        unit_edges = defaultdict(set)
        edge_site = {}
        file_edges = defaultdict(set)
        file_edge_site = {}
        files_in = set(paths)
        include_count = 0

        for path in product:
            unit = unit_of(path)
            if unit not in ALLOWED:
                self.report(f"{path}:1", f"unit {unit} may not include anything "
                            f"(the folder has no line in ALLOWED of {os.path.basename(__file__)})")
                continue
            for inc in read_includes(self.root, path, top_folders):
                include_count += 1
                self.check_include(unit, inc)
                if inc.target is None or is_generated(inc.text):
                    continue
                target_unit = unit_of(inc.target)
                if target_unit is None:
                    continue
                if target_unit != unit:
                    unit_edges[unit].add(target_unit)
                    edge_site.setdefault((unit, target_unit), inc)
                elif inc.target in files_in:
                    file_edges[path].add(inc.target)
                    file_edge_site.setdefault((path, inc.target), inc)

        for cycle in find_cycles(unit_edges):
            inc = edge_site[(cycle[0], cycle[1])]
            self.report(inc.where(), f"unit {cycle[0]} may not include {cycle[1]} "
                        f"(unit cycle: {' -> '.join(cycle)})")
        for cycle in find_cycles(file_edges):
            inc = file_edge_site[(cycle[0], cycle[1])]
            self.report(inc.where(), f"unit {unit_of(cycle[0])} may not include {cycle[1]} "
                        f"(file cycle: {' -> '.join(cycle)})")

        for program in GUI_PROGRAMS:
            self.check_entry_point(f"apps/{program}/main.cpp")

        return len(product), include_count

    def check_include(self, unit, inc):
        core = is_core_unit(unit)
        if inc.kind == "<":
            if core and QT_ANGLE_RE.match(inc.text):
                self.report(inc.where(), f"unit {unit} may not include Qt "
                            f"({inc.spelled()}; core units stay Qt-free)")
            return
        if is_generated(inc.text):
            if core:
                self.report(inc.where(), f"unit {unit} may not include Qt "
                            f"({inc.spelled()} is generated by Qt; core units stay Qt-free)")
            return
        if core and QT_QUOTED_RE.match(inc.text):
            self.report(inc.where(), f"unit {unit} may not include Qt "
                        f"({inc.spelled()}; core units stay Qt-free)")
            return
        target_unit = unit_of(inc.target)
        if target_unit is None:
            self.report(inc.where(), f"unit {unit} may not include {inc.target.split('/')[0]} "
                        f"({inc.spelled()}; product code never includes tests/ or bench/)")
            return
        if target_unit == unit:
            return
        if core and is_ui_unit(target_unit):
            self.report(inc.where(), f"unit {unit} may not include {target_unit} "
                        f"({inc.spelled()}; core units include no ui/ header)")
            return
        if target_unit not in ALLOWED:
            self.report(inc.where(), f"unit {unit} may not include {target_unit} "
                        f"({inc.spelled()}; {target_unit} has no line in ALLOWED)")
            return
        if not may_include(unit, target_unit):
            allowed = ALLOWED[unit]
            if CORE in allowed:
                rule = "core units only, no ui/ nor widgets"
            else:
                rule = ", ".join(allowed) if allowed else "nothing"
            self.report(inc.where(), f"unit {unit} may not include {target_unit} "
                        f"({inc.spelled()}; {unit} may include: {rule})")

    def check_entry_point(self, path):
        full = os.path.join(self.root, path)
        if not os.path.isfile(full):
            return
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines = count_code_lines(text)
        if lines > MAIN_MAX_LINES:
            self.report(f"{path}:1", f"entry point {path} has {lines} non-blank lines "
                        f"(at most {MAIN_MAX_LINES}: entry points hold no logic)")
        for line, name in functions_outside_main(text):
            self.report(f"{path}:{line}", f"entry point {path} defines function {name} "
                        f"(main is the only function of an entry point)")


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    checker = Checker(root)
    files, includes = checker.run()
    if checker.violations:
        for v in checker.violations:
            print(v)
        print(f"layering: {len(checker.violations)} violation(s) in {files} product files",
              file=sys.stderr)
        return 1
    print(f"layering: {files} product files, {includes} includes, no violation")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
