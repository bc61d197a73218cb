#!/usr/bin/env python3
"""scripts/format-check over a small git checkout of its own.

Usage: format_check_test.py <repository> <private folder>

A committed file that no change touches is checked as well as an edited one:
a planted off-layout line fails the check and the message names its file,
whether the line was committed (a clean checkout, as CI builds it) or is an
uncommitted edit; a tree laid out as .clang-format says passes.
"""
import os
import shutil
import subprocess
import sys

GOOD = "int Add(int a, int b) { return a + b; }\n"
OFF_LAYOUT = "int  Add( int a,int b ){return a+b;}\n"


def git(cwd, *args):
    subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_check(repository, tree):
    result = subprocess.run(["bash", os.path.join(repository, "scripts", "format-check"), tree],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def main(repository, private):
    tree = os.path.join(private, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.join(tree, "deep", "er"))
    shutil.copy(os.path.join(repository, ".clang-format"), tree)
    files = ["top.cpp", "deep/er/inner.h", "deep/other.cc"]
    for name in files:
        with open(os.path.join(tree, name), "w", encoding="utf-8") as f:
            f.write(GOOD)
    git(tree, "init", "-q")
    git(tree, "add", ".")
    git(tree, "commit", "-q", "-m", "laid out")

    failures = []
    status, output = run_check(repository, tree)
    if status != 0:
        failures.append("a laid-out tree fails:\n" + output)

    # name, file, committed
    cases = [("committed line in a nested header", "deep/er/inner.h", True),
             ("committed line in a .cc file", "deep/other.cc", True),
             ("uncommitted edit", "top.cpp", False)]
    for name, path, committed in cases:
        planted = os.path.join(tree, path)
        with open(planted, "w", encoding="utf-8") as f:
            f.write(OFF_LAYOUT)
        if committed:
            git(tree, "commit", "-q", "-am", "planted")
        status, output = run_check(repository, tree)
        if status == 0 or path not in output:
            failures.append("%s: expected a failure naming %s, got %d:\n%s" % (name, path, status, output))
        with open(planted, "w", encoding="utf-8") as f:
            f.write(GOOD)
        if committed:
            git(tree, "commit", "-q", "-am", "mended")
        status, output = run_check(repository, tree)
        if status != 0:
            failures.append("%s: the mended tree still fails:\n%s" % (name, output))

    shutil.rmtree(tree, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d failure(s) over %d cases" % (len(failures), len(cases) + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
