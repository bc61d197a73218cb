#!/usr/bin/env python3
"""The README's first lines on a fresh machine: scripts/deps, then scripts/run.

Usage: first_lines_test.py <repository> <private folder>

scripts/run without a display, or with DISPLAY naming one that is gone, says
so in one line at once, with the way to run it, and ends with status 1 before
it installs or builds anything. scripts/deps waits while another package
installation holds apt's lock, and a failure of another kind ends it at once
with apt's own words. apt-get, dpkg-query, sudo and cmake are stand-ins that
write down each call.
"""
import fcntl
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

STAND_INS = {
    # Every package counts as missing.
    "dpkg-query": 'echo "dpkg-query $*" >> "$CALLS"\nexit 1\n',
    "sudo": 'echo "sudo $*" >> "$CALLS"\nexec "$@"\n',
    "cmake": 'echo "cmake $*" >> "$CALLS"\nexit 1\n',
    # Holds the lock for the first $LOCKED calls, then does as asked, or
    # fails with another error when $OTHER_ERROR is set.
    "apt-get": """echo "apt-get $*" >> "$CALLS"
n=$(grep -c '^apt-get ' "$CALLS")
if [ -n "${OTHER_ERROR:-}" ]; then
  echo "E: Unable to locate package no-such-package" >&2
  exit 100
fi
if [ "$n" -le "${LOCKED:-0}" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
# dpkg's lock, held for the install: an apt-get told to wait for it would
# wait without a word; told not to (Timeout=0) it fails at once.
case "$*" in *" install "*)
  if [ "$n" -le "${LOCKED_INSTALL:-0}" ]; then
    case "$*" in *"DPkg::Lock::Timeout=0 "*) ;; *) echo "waited silently" >> "$CALLS" ;; esac
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4243 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
  fi ;;
esac
exit 0
""",
}


def x_display_gone():
    """A display number no X server of this machine serves."""
    try:
        with open("/proc/net/unix", encoding="utf-8", errors="replace") as table:
            sockets = table.read()
    except OSError:
        sockets = ""
    for number in range(999, 900, -1):
        name = "/tmp/.X11-unix/X%d" % number
        if not os.path.exists(name) and ("@" + name) not in sockets:
            return ":%d" % number
    raise RuntimeError("every display from :901 to :999 is served here")


def run(repository, script, folder, environment, arguments=()):
    calls = os.path.join(folder, "calls.txt")
    if os.path.exists(calls):
        os.remove(calls)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(environment)
    env["PATH"] = os.path.join(folder, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["CALLS"] = calls
    env["TRAVO_BUILD_DIR"] = os.path.join(folder, "build")
    started = time.monotonic()
    done = subprocess.run([os.path.join(repository, "scripts", script), *arguments], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    seconds = time.monotonic() - started
    made = []
    if os.path.exists(calls):
        with open(calls, encoding="utf-8") as f:
            made = f.read().splitlines()
    return done, made, seconds


def main():
    repository, private = sys.argv[1], sys.argv[2]
    os.makedirs(private, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="first-lines-", dir=private)
    failures = []

    def check(condition, what, done=None, made=None):
        if not condition:
            detail = ""
            if done is not None:
                detail = "\n  status %d\n  stdout: %r\n  stderr: %r" % (done.returncode, done.stdout, done.stderr)
            if made is not None:
                detail += "\n  calls: %r" % made
            failures.append(what + detail)

    try:
        os.makedirs(os.path.join(folder, "bin"))
        for name, body in STAND_INS.items():
            path = os.path.join(folder, "bin", name)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

        gone = x_display_gone()
        run_cases = [
            ("no display", {}, (), "DISPLAY and WAYLAND_DISPLAY are not set"),
            ("a display that is gone", {"DISPLAY": gone}, (), "the display %s cannot be opened" % gone),
            ("xcb chosen, its display gone", {"DISPLAY": gone, "QT_QPA_PLATFORM": "xcb"}, (),
             "the display %s cannot be opened" % gone),
            ("-display names one that is gone", {"DISPLAY": gone}, ("-display", gone),
             "the display %s cannot be opened" % gone),
        ]
        for what, environment, arguments, named in run_cases:
            done, made, seconds = run(repository, "run", folder, environment, arguments)
            check(done.returncode == 1, "run, %s: status 1" % what, done, made)
            lines = done.stderr.splitlines()
            check(len(lines) == 1 and done.stdout == "", "run, %s: one line" % what, done, made)
            check(named in done.stderr, "run, %s: names %r" % (what, named), done, made)
            for advice in ("xvfb-run -a scripts/run", "scripts/deps", "QT_QPA_PLATFORM=offscreen"):
                check(advice in done.stderr, "run, %s: says %r" % (what, advice), done, made)
            # At once: nothing installed, configured or built first.
            check(made == [], "run, %s: nothing installed or built" % what, done, made)
            check(seconds < 30, "run, %s: at once (%.1f s)" % (what, seconds), done, made)
            check(not os.path.exists(os.path.join(folder, "build")), "run, %s: no build folder" % what)

        # A platform without a display goes on to the installation and build
        # (the stand-in cmake fails it there).
        done, made, _ = run(repository, "run", folder, {"DISPLAY": gone, "QT_QPA_PLATFORM": "offscreen"})
        check(any(c.startswith("cmake ") for c in made), "run offscreen: goes on to the build", done, made)
        check("cannot be opened" not in done.stderr, "run offscreen: no display line", done, made)

        # scripts/run while scripts/test holds the build folder (its lock
        # there): it says that it waits and configures nothing until the
        # lock is let go. Before, it reconfigured the folder under ctest.
        lock_path = os.path.join(folder, "build", ".travo-build.lock")
        os.makedirs(os.path.dirname(lock_path), exist_ok=True)
        with open(lock_path, "w", encoding="utf-8") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            calls = os.path.join(folder, "calls.txt")
            if os.path.exists(calls):
                os.remove(calls)
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env.update({"QT_QPA_PLATFORM": "offscreen", "CALLS": calls,
                        "TRAVO_BUILD_DIR": os.path.join(folder, "build"),
                        "PATH": os.path.join(folder, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")})
            waiting = subprocess.Popen([os.path.join(repository, "scripts", "run")], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Its first lines are those of scripts/deps; the line waited
            # for comes before any cmake, or the script ends without it.
            said = ""
            for line in waiting.stderr:
                if "waiting" in line:
                    said = line
                    break
            check("scripts/run: waiting: another scripts/run or scripts/test is using" in said,
                  "run, build folder held: says that it waits (%r)" % said)
            with open(calls, encoding="utf-8") as f:
                before = f.read().splitlines() if os.path.exists(calls) else []
            check(not any(c.startswith("cmake ") for c in before), "run, build folder held: no cmake before",
                  made=before)
            check(waiting.poll() is None, "run, build folder held: still waiting")
        out, err = waiting.communicate(timeout=120)
        with open(calls, encoding="utf-8") as f:
            after = f.read().splitlines()
        check(any(c.startswith("cmake ") for c in after), "run, build folder let go: goes on to the build",
              made=after)

        # scripts/deps while another installation holds the lock: it waits
        # and installs once the lock is free.
        done, made, _ = run(repository, "deps", folder, {"LOCKED": "2"})
        apt = [c for c in made if c.startswith("apt-get ")]
        check(done.returncode == 0, "deps, lock held: ends well once it is free", done, made)
        check(len([c for c in apt if " update" in c]) == 3, "deps, lock held: update tried until free", done, made)
        check(len([c for c in apt if " install " in c]) == 1, "deps, lock held: one install", done, made)
        check(all("DPkg::Lock::Timeout=0 " in c for c in apt), "deps: apt-get never waits unseen", done, made)
        check(done.stderr.count("waiting for it") == 1, "deps, lock held: says once that it waits", done, made)
        check("Could not get lock" not in done.stderr, "deps, lock held: no lock error shown", done, made)

        # dpkg's lock held when the install comes: said once as well, and
        # the install runs once it is free.
        done, made, _ = run(repository, "deps", folder, {"LOCKED_INSTALL": "3"})
        apt = [c for c in made if c.startswith("apt-get ")]
        check(done.returncode == 0, "deps, dpkg lock held: ends well once it is free", done, made)
        check(len([c for c in apt if " install " in c]) == 3, "deps, dpkg lock held: install tried until free",
              done, made)
        check("waited silently" not in made, "deps, dpkg lock held: no silent wait", done, made)
        check(done.stderr.count("waiting for it") == 1, "deps, dpkg lock held: says once that it waits", done, made)
        check("Could not get lock" not in done.stderr, "deps, dpkg lock held: no lock error shown", done, made)

        # Another failure ends it at once, with apt's words.
        done, made, _ = run(repository, "deps", folder, {"OTHER_ERROR": "1"})
        apt = [c for c in made if c.startswith("apt-get ")]
        check(done.returncode != 0, "deps, other error: fails", done, made)
        check(len(apt) == 1, "deps, other error: not tried again", done, made)
        check("Unable to locate package" in done.stderr, "deps, other error: apt's words shown", done, made)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for failure in failures:
        print("FAILED:", failure)
    if failures:
        sys.exit(1)
    print("all cases passed")


if __name__ == "__main__":
    main()
