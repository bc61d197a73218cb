#!/usr/bin/env python3
"""scripts/habit-check over a copy of the tree's sources.

Usage: habit_check_test.py <repository> <private folder>

The copy as it is passes; each planted file below then fails the check,
naming the file and the rule, or passes where the rule does not look (a
comment, a test, a read). The tree itself is never written to.
"""
import os
import shutil
import subprocess
import sys

# (name, file planted in the copy, its text, whether the check must fail,
# the rule the failure names)
CASES = [
    ("raw thread in an application", "applications/Planted.cpp",
     "#include <thread>\nvoid Planted() { std::thread worker([] {}); worker.join(); }\n", True, "thread"),
    ("condition variable in a device", "devices/Planted.h",
     "#include <condition_variable>\nstruct Planted { std::condition_variable changed; };\n", True, "thread"),
    ("numeric menu command id", "shell/Planted.h",
     "enum : unsigned { kCmdPlanted = 32999 };\n", True, "command-id"),
    ("file opened to be written in place", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p) { std::fclose(std::fopen(p, \"wb\")); }\n", True, "file-write"),
    ("stream written in place", "views/Planted.cpp",
     "#include <fstream>\nvoid Planted(const char* p) { std::ofstream out(p); }\n", True, "file-write"),
    ("Qt in the Qt-free report folder", "views/report/Planted.cpp",
     "#include <QDialog>\nvoid Planted() {}\n", True, "qt"),
    ("Qt in the views library", "views/Planted.cpp",
     "#include <QDialog>\nvoid Planted() {}\n", False, None),
    ("thread named in a comment and a string", "applications/Planted.cpp",
     "// no std::thread here\nconst char* kText = \"std::thread\";\n", False, None),
    ("thread id only", "applications/Planted.cpp",
     "#include <thread>\nstd::thread::id Planted() { return std::this_thread::get_id(); }\n", False, None),
    ("file opened for reading", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p) { std::fclose(std::fopen(p, \"rb\")); }\n", False, None),
    ("raw thread in a test", "applications/tests/PlantedTest.cpp",
     "#include <thread>\nvoid Planted() { std::thread worker([] {}); worker.join(); }\n", False, None),
]


def copy_sources(repository, target):
    def ignore(folder, names):
        rel = os.path.relpath(folder, repository)
        return [n for n in names if n.startswith(".") or (rel == "." and n.startswith("build"))]
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(repository, target, ignore=ignore, symlinks=True)


def run_check(copy):
    result = subprocess.run([sys.executable, os.path.join(copy, "scripts", "habit-check"), copy],
                            capture_output=True, text=True, timeout=300)
    return result.returncode, result.stdout + result.stderr


def main(repository, private):
    copy = os.path.join(private, "tree")
    copy_sources(repository, copy)
    failures = []

    status, output = run_check(copy)
    if status != 0:
        failures.append("the tree as it is fails the check:\n" + output)

    for name, path, text, fails, rule in CASES:
        planted = os.path.join(copy, path)
        os.makedirs(os.path.dirname(planted), exist_ok=True)
        with open(planted, "w", encoding="utf-8") as f:
            f.write(text)
        status, output = run_check(copy)
        os.remove(planted)
        if fails and (status == 0 or ("%s:" % path) not in output or (": %s:" % rule) not in output):
            failures.append("%s: expected a failure naming %s and %s, got status %d:\n%s" %
                            (name, path, rule, status, output))
        if not fails and status != 0:
            failures.append("%s: expected a pass, got status %d:\n%s" % (name, status, output))

    # An allow-list entry must say why.
    allow = os.path.join(copy, "scripts", "habit-check.allow")
    with open(allow, "a", encoding="utf-8") as f:
        f.write("thread applications/Planted.cpp\n")
    status, output = run_check(copy)
    if status == 0 or "no reason" not in output:
        failures.append("an allow-list entry without its reason was taken:\n" + output)

    shutil.rmtree(copy, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d of %d cases failed" % (len(failures), len(CASES) + 2))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
