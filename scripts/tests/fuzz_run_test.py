#!/usr/bin/env python3
"""The fuzz run of scripts/test (scripts/fuzz-run) over stand-in targets.

Usage: fuzz_run_test.py <repository> <private folder>

Each case builds a fuzz build folder of one target in the private folder and
runs scripts/fuzz-run on it: a fault, an input as slow as the limit (whether
libFuzzer's own time-out caught it or, as happens when the input ends before
its next look, let it pass) and an artifact left behind each fail the run and
name the artifact; a clean target, and artifacts of an earlier run, do not.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap

# A target that behaves as libFuzzer does: reads its -artifact_prefix, then
# runs the body given for the case (a shell snippet).
STAND_IN = """#!/bin/sh
prefix=""
for arg in "$@"; do
  case "$arg" in -artifact_prefix=*) prefix="${arg#-artifact_prefix=}" ;; esac
done
"""

# A real libFuzzer target whose input "SLOW" runs for 1.6 s on the clock.
SLOW_TARGET = r"""
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 4 && memcmp(data, "SLOW", 4) == 0) {
    const double start = Now();
    while (Now() - start < 1.6) {
    }
  }
  return 0;
}
"""

CASES = [
    # name, body of the stand-in (None: the libFuzzer target), limit,
    # fails, artifact kinds it must name
    ("clean", 'echo "Done 1000 runs in 1 second(s)"\nexit 0\n', 10, False, []),
    ("crash", 'echo "==1== ERROR: libFuzzer: deadly signal"\n'
              ': > "${prefix}crash-0a1b"\nexit 1\n', 10, True, ["crash-"]),
    # The first run's case: libFuzzer noted an 11 s input, wrote it, and
    # passed, its time-out having looked before and after it.
    ("slow_passed", 'echo "Slowest unit: 11 s:"\n: > "${prefix}slow-unit-c2d3"\nexit 0\n',
     10, True, ["slow-unit-"]),
    # The note alone fails it, and an input under the limit does not.
    ("slow_noted", 'echo "Slowest unit: 12 s:"\nexit 0\n', 10, True, []),
    ("slow_under", 'echo "Slowest unit: 9 s:"\nexit 0\n', 10, False, []),
    # An artifact of a kind without a failing status still fails it.
    ("leak_left", ': > "${prefix}leak-e4f5"\nexit 0\n', 10, True, ["leak-"]),
    ("libfuzzer_slow", None, 1, True, []),
]


def make_folder(root, name, body):
    build = tempfile.mkdtemp(prefix=name + "-", dir=root)
    os.makedirs(os.path.join(build, "fuzz"))
    target = os.path.join(build, "fuzz", "standin_" + name)
    if body is None:
        source = os.path.join(build, "slow.c")
        with open(source, "w") as f:
            f.write(SLOW_TARGET)
        subprocess.run(["clang", "-g", "-O1", "-fsanitize=fuzzer", source, "-o", target], check=True)
        seeds = os.path.join(build, "seeds")
        os.makedirs(seeds)
        with open(os.path.join(seeds, "slow"), "wb") as f:
            f.write(b"SLOW")
        with open(target + ".seeds", "w") as f:
            f.write(seeds + "\n")
    else:
        with open(target, "w") as f:
            f.write(STAND_IN + body)
        os.chmod(target, os.stat(target).st_mode | stat.S_IXUSR)
    return build, os.path.basename(target)


def run(repository, build, limit):
    env = dict(os.environ, TRAVO_JOBS="2", TRAVO_FUZZ_SECONDS="1", TRAVO_FUZZ_INPUT_TIMEOUT=str(limit))
    return subprocess.run([os.path.join(repository, "scripts", "fuzz-run"), build], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)


def main():
    repository, private = sys.argv[1], sys.argv[2]
    os.makedirs(private, exist_ok=True)
    root = tempfile.mkdtemp(prefix="fuzz-run-", dir=private)
    # The compiler's and the script's temporary files stay in it too.
    os.environ["TMPDIR"] = root
    faults = []
    try:
        for name, body, limit, fails, kinds in CASES:
            if body is None and not shutil.which("clang"):
                print("%s: no clang, not run" % name)
                continue
            build, target = make_folder(root, name, body)
            artifacts = os.path.join(build, "artifacts")
            # An artifact an earlier run left is neither counted nor named.
            os.makedirs(artifacts)
            old = os.path.join(artifacts, target + "-crash-earlier")
            open(old, "w").close()
            os.utime(old, (1, 1))
            result = run(repository, build, limit)
            out = result.stdout
            if (result.returncode != 0) != fails:
                faults.append("%s: status %d\n%s" % (name, result.returncode, textwrap.indent(out, "  ")))
                continue
            if old in out:
                faults.append("%s: named the earlier run's artifact\n%s" % (name, textwrap.indent(out, "  ")))
            left = sorted(f for f in os.listdir(artifacts) if f != os.path.basename(old))
            for file in left:
                if "fuzz: %s left %s" % (target, os.path.join(artifacts, file)) not in out:
                    faults.append("%s: %s not named\n%s" % (name, file, textwrap.indent(out, "  ")))
            for kind in kinds:
                if not any(f.startswith(target + "-" + kind) for f in left):
                    faults.append("%s: no %s artifact among %s" % (name, kind, left))
            if fails and "fuzz: %s " % target not in out:
                faults.append("%s: the failing target is not named\n%s" % (name, textwrap.indent(out, "  ")))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
