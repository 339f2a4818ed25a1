#!/usr/bin/env python3
"""Checks that no two headers define the same global inline variable.

Usage: check_global_names.py [SOURCE_ROOT]

An `inline constexpr` / `inline const` variable at namespace scope is one
object program-wide: two headers that define one under the same name in the
same namespace (even with different types) are merged by the linker, and
which definition wins depends on the build. Each header is read for such
definitions with the namespace they sit in (`namespace a {` ... closing
brace, `namespace a::b {`, anonymous namespaces skipped); a name defined in
more than one header is reported with every place. Exits 1 on a clash.
"""

import os
import re
import subprocess
import sys
from collections import defaultdict

DEFINITION = re.compile(r"^\s*inline\s+(?:constexpr|const)\b[^=;(]*?\b([A-Za-z_]\w*)\s*(?:=|\{|\[)")
NAMESPACE_OPEN = re.compile(r"^\s*namespace\s*([\w:]*)\s*\{")


def headers(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "*.h"], capture_output=True, text=True,
                         check=True).stdout.split()
    return [p for p in out if not p.startswith(("build/", "bench/"))]


def definitions(text):
    """(qualified name, line) of the namespace-scope inline variables of a header."""
    stack = []  # one entry per open brace: namespace name, "" for anonymous, None for others
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//", 1)[0]
        opened = NAMESPACE_OPEN.match(code)
        at_namespace_scope = all(entry is not None for entry in stack)
        if at_namespace_scope and "" not in stack:
            m = DEFINITION.match(code)
            if m:
                yield "::".join([s for s in stack] + [m.group(1)]), number
        for ch in code:
            if ch == "{":
                if opened:
                    stack.append(opened.group(1))
                    opened = None
                else:
                    stack.append(None)
            elif ch == "}" and stack:
                stack.pop()


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    places = defaultdict(list)
    files = headers(root)
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for name, line in definitions(f.read()):
                places[name].append(f"{path}:{line}")
    clashes = {name: where for name, where in places.items() if len(where) > 1}
    for name, where in sorted(clashes.items()):
        print(f"{name} is defined in more than one header: {', '.join(where)}")
    if clashes:
        return 1
    print(f"global names: {len(files)} headers, {len(places)} inline variables, no clash")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
