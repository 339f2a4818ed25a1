#!/usr/bin/env python3
"""Runs check_layering.py on throw-away source trees: a clean one must pass,
and each kind of violation added to it must be reported where it is."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layering.py")
sys.path.insert(0, HERE)
import check_layering  # noqa: E402

# A tree that follows every rule, including the spots where a careless check
# would complain: Qt in widgets and ui/, generated includes, includes written
# relative to the file, a long mgrctl main with helpers, tests/ and bench/
# including anything, commented-out includes, an include inside a raw string,
# a lambda and blocks inside a GUI program's main.
CLEAN = {
    "net/fd.h": "#pragma once\n#include <unistd.h>\n",
    "net/fd.cpp": '#include "net/fd.h"\n#include "fd.h"\n',
    "shell/switches.h": '#pragma once\n#include "net/fd.h"\n// #include <QString>\n',
    "shell/switches.cpp": '#include "switches.h"\n/* #include "shell/ui/w.h" */\n',
    "shell/ui/window.h": '#pragma once\n#include <QWidget>\n#include "shell/switches.h"\n',
    "shell/ui/window.cpp": ('#include "shell/ui/window.h"\n#include "ui_window.h"\n'
                           '#include <QtWidgets/QLabel>\n#include "window.moc"\n'),
    "widgets/edit.h": '#pragma once\n#include <QLineEdit>\n#include "net/fd.h"\n',
    "discovery/search.h": ('#pragma once\n#include "shell/switches.h"\n#include "net/fd.h"\n'
                           'inline const char* kHelp = R"(\n#include <QString>\n)";\n'),
    "lan/channel.h": '#pragma once\n#include "shell/switches.h"\n',
    "lan/reader.h": '#pragma once\n#include "lan/channel.h"\n',
    "lan/ui/config.h": ('#pragma once\n#include <QDialog>\n#include "lan/reader.h"\n'
                        '#include "widgets/edit.h"\n#include "shell/ui/window.h"\n'),
    "launcher/launcher.h": '#pragma once\n#include "shell/switches.h"\n',
    "launcher/ui/selector.h": '#pragma once\n#include "launcher/launcher.h"\n#include "shell/ui/window.h"\n',
    "mainwindow/profile.h": '#pragma once\n#include "discovery/search.h"\n',
    "mainwindow/ui/main_window.h": ('#pragma once\n#include "mainwindow/profile.h"\n'
                                    '#include "lan/ui/config.h"\n#include "launcher/ui/selector.h"\n'),
    "devsim/module.h": '#pragma once\n#include "lan/channel.h"\n#include "discovery/search.h"\n',
    "apps/mgrctl/commands.h": '#pragma once\n#include "lan/reader.h"\n#include "devsim/module.h"\n',
    "apps/mgrctl/main.cpp": ('#include "commands.h"\n'
                             + "".join(f"static int helper{i}() {{ return {i}; }}\n" for i in range(20))
                             + "int main() { return helper0(); }\n"),
    "apps/mgr/main.cpp": (
        "// mgr: entry point. Not a function: void helper() { }\n"
        '#include "mainwindow/ui/main_window.h"\n'
        '#include "launcher/launcher.h"\n'
        "\n"
        "int main(int argc, char** argv) {\n"
        "    /* void other() {} */\n"
        '    const char* text = "int notAFunction() {";\n'
        "    auto pick = [&](int n) { return n + argc; };\n"
        "    if (argc > 1) {\n"
        "        return pick(1);\n"
        "    }\n"
        "    for (int i = 0; i < argc; ++i) {\n"
        "        (void)argv[i];\n"
        "    }\n"
        "    return text[0] == 'i' ? 0 : 1;\n"
        "}\n"),
    "apps/QXLanMgr/main.cpp": ('#include "mainwindow/ui/main_window.h"\n\n'
                               "int main(int argc, char** argv) { return argc > 1 && argv; }\n"),
    "tests/lan/config_qtest.cpp": '#include <QtTest>\n#include "lan/ui/config.h"\n#include "apps/mgrctl/commands.h"\n',
    "bench/parse_bench.cpp": '#include "tests/lan/helper.h"\n#include "mainwindow/ui/main_window.h"\n',
    "build/default/include/lan/bad.h": '#include <QWidget>\n#include "shell/ui/window.h"\n',
}

# (what is wrong, files added to or replacing CLEAN's, a line that must be printed)
VIOLATIONS = [
    ("core includes a Qt header", {"lan/text.cpp": '#include <string>\n#include <QString>\n'},
     r"lan/text\.cpp:2: unit lan may not include Qt \(<QString>"),
    ("core includes a Qt module header", {"devsim/clock.cpp": "\n#include <QtCore/QTimer>\n"},
     r"devsim/clock\.cpp:2: unit devsim may not include Qt"),
    ("core includes a ui/ header by folder", {"lan/glue.cpp": '#include "lan/ui/config.h"\n'},
     r"lan/glue\.cpp:1: unit lan may not include lan/ui"),
    ("core includes a ui/ header relative to itself", {"shell/glue.cpp": '#include "ui/window.h"\n'},
     r"shell/glue\.cpp:1: unit shell may not include shell/ui"),
    ("core includes a generated form header", {"lan/form.cpp": '#include "ui_config.h"\n'},
     r"lan/form\.cpp:1: unit lan may not include Qt"),
    ("net includes shell", {"net/route.cpp": '#include "net/fd.h"\n#include "shell/switches.h"\n'},
     r"net/route\.cpp:2: unit net may not include shell \(\"shell/switches\.h\"; net may include: nothing\)"),
    ("a window includes another subsystem's window",
     {"launcher/ui/extra.cpp": '#include "lan/ui/config.h"\n'},
     r"launcher/ui/extra\.cpp:1: unit launcher/ui may not include lan/ui"),
    ("mgrctl includes widgets", {"apps/mgrctl/edit.cpp": '#include "widgets/edit.h"\n'},
     r"apps/mgrctl/edit\.cpp:1: unit apps/mgrctl may not include widgets"),
    ("mgrctl includes a window", {"apps/mgrctl/win.cpp": '#include "shell/ui/window.h"\n'},
     r"apps/mgrctl/win\.cpp:1: unit apps/mgrctl may not include shell/ui"),
    ("product code includes tests/", {"discovery/lab.cpp": '#include "tests/netlab/netlab.h"\n'},
     r"discovery/lab\.cpp:1: unit discovery may not include tests"),
    ("a GUI program includes bench/", {"apps/mgr/b.cpp": '#include "bench/lib.h"\n'},
     r"apps/mgr/b\.cpp:1: unit apps/mgr may not include bench"),
    ("a folder missing from the table", {"gadget/thing.cpp": '#include "net/fd.h"\n'},
     r"gadget/thing\.cpp:1: unit gadget may not include anything"),
    ("an include of a folder missing from the table",
     {"gadget/thing.h": "#pragma once\n", "lan/use.cpp": '#include "gadget/thing.h"\n'},
     r"lan/use\.cpp:1: unit lan may not include gadget"),
    ("a cycle between two units",
     {"discovery/search.h": '#pragma once\n#include "lan/channel.h"\n',
      "lan/channel.h": '#pragma once\n#include "discovery/search.h"\n'},
     r"discovery/search\.h:2: unit discovery may not include lan "
     r"\(unit cycle: discovery -> lan -> discovery\)"),
    ("a cycle between three files of one unit",
     {"lan/a.h": '#pragma once\n#include "lan/b.h"\n',
      "lan/b.h": '#pragma once\n#include "c.h"\n',
      "lan/c.h": '#pragma once\n#include <vector>\n#include "lan/a.h"\n'},
     r"lan/a\.h:2: unit lan may not include lan/b\.h "
     r"\(file cycle: lan/a\.h -> lan/b\.h -> lan/c\.h -> lan/a\.h\)"),
    ("a file including itself", {"shell/self.h": '#include "self.h"\n'},
     r"shell/self\.h:1: .*\(file cycle: shell/self\.h -> shell/self\.h\)"),
    ("a GUI main.cpp longer than 15 non-blank lines",
     {"apps/KT41WMgr/main.cpp": "int main() {\n" + "    ;\n" * 13 + "\n\n    return 0;\n}\n"},
     r"apps/KT41WMgr/main\.cpp:1: entry point apps/KT41WMgr/main\.cpp has 16 non-blank lines"),
    ("a helper function beside main",
     {"apps/QX41WMgr/main.cpp": ("namespace {\nint helper(int n) { return n; }\n}  // namespace\n"
                                 "int main() { return helper(0); }\n")},
     r"apps/QX41WMgr/main\.cpp:2: entry point .* defines function helper"),
    ("a lambda beside main",
     {"apps/QX41WMgr/main.cpp": "auto helper = [] { return 0; };\nint main() { return helper(); }\n"},
     r"apps/QX41WMgr/main\.cpp:1: entry point .* defines function lambda"),
    ("a class with a member function beside main",
     {"apps/QXLanMgr/main.cpp": ("struct Starter {\n    int start() const { return 0; }\n};\n"
                                 "int main() { return Starter{}.start(); }\n")},
     r"apps/QXLanMgr/main\.cpp:2: entry point .* defines function start"),
]

LINE_FORMAT = re.compile(r"^[\w./-]+:\d+: ")


def make_tree(files):
    root = tempfile.mkdtemp(prefix="layering-")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


def run(root):
    done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


def check_clean_tree_passes():
    root = make_tree(CLEAN)
    try:
        rc, lines = run(root)
        assert rc == 0 and len(lines) == 1 and "no violation" in lines[0], lines
    finally:
        shutil.rmtree(root)


def check_each_violation_is_reported():
    failures = []
    for what, files, expected in VIOLATIONS:
        root = make_tree({**CLEAN, **files})
        try:
            rc, lines = run(root)
        finally:
            shutil.rmtree(root)
        if rc != 1 or not any(re.match(expected, line) for line in lines):
            failures.append(f"{what}: exit {rc}, expected a line matching {expected!r}, got {lines}")
        bad = [line for line in lines if not LINE_FORMAT.match(line)]
        if rc == 1 and bad:
            failures.append(f"{what}: lines not in file:line: form: {bad}")
    assert not failures, "\n".join(failures)


def check_git_tree_lists_new_files_and_skips_ignored_ones():
    if shutil.which("git") is None:
        print("skipped: git not installed")
        return
    root = make_tree({**CLEAN, ".gitignore": "/scratch/\n",
                      "scratch/lan/note.cpp": "#include <QWidget>\n"})
    try:
        git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t",
               "-c", "commit.gpgsign=false"]
        subprocess.run(git + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "-qm", "tree"], check=True)
        # A tracked file deleted from the work tree is not read; a new file
        # that is not yet added is.
        os.remove(os.path.join(root, "lan/reader.h"))
        with open(os.path.join(root, "lan/new_file.cpp"), "w") as f:
            f.write("#include <QObject>\n")
        rc, lines = run(root)
        assert rc == 1, lines
        assert lines == ["lan/new_file.cpp:1: unit lan may not include Qt (<QObject>; core units stay Qt-free)"], lines
    finally:
        shutil.rmtree(root)


def check_table_is_consistent():
    """Every unit named on the right-hand side has a line of its own, and what
    the table allows has no cycle (else a tree could follow it and still fail)."""
    specials = {check_layering.CORE, check_layering.ANY}
    unknown = {(u, t) for u, allowed in check_layering.ALLOWED.items()
               for t in allowed if t not in specials and t not in check_layering.ALLOWED}
    assert not unknown, unknown
    edges = {u: {t for t in check_layering.ALLOWED if t != u and check_layering.may_include(u, t)}
             for u in check_layering.ALLOWED}
    assert not check_layering.find_cycles(edges), check_layering.find_cycles(edges)
    for program in check_layering.GUI_PROGRAMS:
        assert f"apps/{program}" in check_layering.ALLOWED, program


def main():
    checks = [check_clean_tree_passes, check_each_violation_is_reported,
              check_git_tree_lists_new_files_and_skips_ignored_ones, check_table_is_consistent]
    failed = 0
    for check in checks:
        try:
            check()
            print(f"ok   {check.__name__}")
        except AssertionError as e:
            failed += 1
            print(f"FAIL {check.__name__}\n{e}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
