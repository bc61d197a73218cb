#!/usr/bin/env python3
"""scripts/habit-check over a copy of the tree's sources.

Usage: habit_check_test.py <repository> <private folder>

The copy as it is passes; each planted file below then fails the check,
naming the file and the rule, or passes where the rule does not look (a
comment, a test, a read, a marked line). A second thread planted beside an
allowed place of a file fails, and so do allow-list entries without a
reason, for a whole file, or allowing nothing. The tree itself is never
written to.
"""
import os
import shutil
import subprocess
import sys

# (name, file planted in the copy, its text, whether the check must fail,
# the rule its finding names or a text of its output)
CASES = [
    ("raw thread in an application", "applications/Planted.cpp",
     "#include <thread>\nvoid Planted() { std::thread worker([] {}); worker.join(); }\n", True, "thread"),
    ("condition variable in a device", "devices/Planted.h",
     "#include <condition_variable>\nstruct Planted { std::condition_variable changed; };\n", True, "thread"),
    ("std::async in an application", "applications/Planted.cpp",
     "#include <future>\nint Planted() { return std::async(std::launch::async, [] { return 1; }).get(); }\n",
     True, "thread"),
    ("pthread_create in a driver", "drivers/Planted.cpp",
     "#include <pthread.h>\nvoid Planted(pthread_t* t, void* (*f)(void*)) { pthread_create(t, nullptr, f, nullptr); }\n",
     True, "thread"),
    ("future waited for on the machine's time", "applications/Planted.cpp",
     "#include <future>\nbool Planted(std::future<int>& f) {\n"
     "  return f.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;\n}\n", True, "clock"),
    ("sleep on the machine's time", "devices/Planted.cpp",
     "#include <thread>\nvoid Planted() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }\n",
     True, "clock"),
    ("QThread's sleep", "views/Planted.cpp",
     "#include <QThread>\nvoid Planted() { QThread::msleep(5); }\n", True, "clock"),
    ("numeric menu command id", "shell/Planted.h",
     "enum : unsigned { kCmdPlanted = 32999 };\n", True, "command-id"),
    ("command id under another name", "shell/Planted.h",
     "#include \"CommandIds.h\"\ninline constexpr unsigned kPlantedOpen = travo::cmd::kFileOpen;\n", True,
     "command-id"),
    ("command ids under other names in an enum", "views/Planted.h",
     "#include \"CommandIds.h\"\nenum : unsigned { kPlantedA = travo::cmd::kFileOpen, kPlantedB = cmd::kFileSave };\n",
     True, "command-id"),
    ("file opened to be written in place", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p) { std::fclose(std::fopen(p, \"wb\")); }\n", True, "file-write"),
    ("fopen with its mode in a variable", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p, const char* mode) { std::fclose(std::fopen(p, mode)); }\n",
     True, "file-write"),
    ("stream written in place", "views/Planted.cpp",
     "#include <fstream>\nvoid Planted(const char* p) { std::ofstream out(p); }\n", True, "file-write"),
    ("picture saved in place", "views/Planted.cpp",
     "#include <QImage>\nbool Planted(const QImage& image) { return image.save(QStringLiteral(\"a.png\")); }\n",
     True, "file-write"),
    ("copy over an existing file, its call on two lines", "shell/Planted.cpp",
     "#include <filesystem>\nvoid Planted(const char* a, const char* b) {\n"
     "  std::filesystem::copy_file(a, b,\n      std::filesystem::copy_options::overwrite_existing);\n}\n",
     True, "file-write"),
    ("Qt in the Qt-free report folder", "views/report/Planted.cpp",
     "#include <QDialog>\nvoid Planted() {}\n", True, "qt"),
    ("Qt in the views library", "views/Planted.cpp",
     "#include <QDialog>\nvoid Planted() {}\n", False, None),
    ("command word compared in an application's ExecuteCommand", "applications/Planted.cpp",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(command, word); };\n"
     "  if (is(\"Planted\")) return 0;\n  return CAlgorithmBase::ExecuteCommand(command, nullptr, 0, r);\n}\n",
     True, "command-word"),
    ("command word compared by EqualNoCase in a device's ExecuteCommand", "devices/Planted.cpp",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string&) {\n"
     "  std::string name;\n  if (travo::EqualNoCase(name,\n                        \"Planted\")) return 0;\n"
     "  return 100;\n}\n", True, "command-word"),
    ("property name compared outside ExecuteCommand", "devices/Planted.cpp",
     "CPlanted::CPlanted() { AddProperty(\"Planted\", nullptr, kPropComputed | kPropRead); }\n"
     "int CPlanted::GetProperty(const std::string& name, std::string& reply) {\n"
     "  if (travo::EqualNoCase(name, \"Planted\")) return 0;\n  return 17;\n}\n", False, None),
    ("thread named in a comment and a string", "applications/Planted.cpp",
     "// no std::thread here\nconst char* kText = \"std::thread\";\n", False, None),
    ("thread id only", "applications/Planted.cpp",
     "#include <thread>\nstd::thread::id Planted() { return std::this_thread::get_id(); }\n", False, None),
    ("condition variable taken by reference", "devices/Planted.h",
     "#include <condition_variable>\nvoid Planted(std::condition_variable& cv);\n", False, None),
    ("file opened for reading", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p) { std::fclose(std::fopen(p, \"rb\")); }\n", False, None),
    ("file opened to append", "data/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* p) { std::fclose(std::fopen(p, \"ab\")); }\n", False, None),
    ("painter's state saved", "views/Planted.cpp",
     "#include <QPainter>\nvoid Planted(QPainter& painter) { painter.save(); painter.restore(); }\n", False, None),
    ("wait through the program clock", "devices/Planted.cpp",
     "#include \"Clock.h\"\nvoid Planted() { travo::Clock().Sleep(5); }\n", False, None),
    ("raw thread in a test", "applications/tests/PlantedTest.cpp",
     "#include <thread>\nvoid Planted() { std::thread worker([] {}); worker.join(); }\n", False, None),
    ("line marked with its reason", "link/Planted.cpp",
     "#include <thread>\nvoid Planted() {\n"
     "  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // habit-check(clock): planted, its reason\n}\n",
     False, None),
    ("marker alone above the line", "link/Planted.cpp",
     "#include <thread>\n// habit-check(thread): planted, its reason\nstatic std::thread g_planted;\n", False, None),
    ("marker without its reason", "link/Planted.cpp",
     "#include <thread>\nstatic std::thread g_planted;  // habit-check(thread)\n", True, "no reason"),
    ("marker on a line that needs none", "link/Planted.cpp",
     "int Planted() { return 1; }  // habit-check(thread): planted, its reason\n", True, "marker can go"),
    ("marker of another rule", "link/Planted.cpp",
     "#include <thread>\nstatic std::thread g_planted;  // habit-check(clock): planted, its reason\n", True, "thread"),
    ("literal limit on a bar field", "panels/applications/Planted.cpp",
     "void Planted(CEditFormat* edit) { edit->SetLimits(0.0, 10.0); }\n", True, "bar-limit"),
    ("a bar field's limits from its binding", "panels/applications/Planted.cpp",
     "void Planted(CEditFormat* edit, Range r) { edit->SetLimits(r.low, r.high); }\n", False, None),
    ("a declared stored key written by hand", "applications/Planted.cpp",
     "void Planted(Store& s) { s.WriteSettingDouble(\"Section\", \"PowerMain\", 1.0); }\n", True, "stored-key"),
    ("a declared integer key written by hand", "applications/Planted.cpp",
     "void Planted(Store& s) { s.WriteSettingInt(\"Section\", \"UseLambdaLogging\", 1); }\n", True, "stored-key"),
    ("a key in a constant read in the file of a class that stores declared settings",
     "applications/planted/AlgorithmPoincarePER.cpp",
     "void Planted(Store& s, const char* key) { s.GetSettingDouble(\"Section\", key, 1.0); }\n", True,
     "stored-key"),
    ("a key in a constant read in a file of no such class", "applications/Planted.cpp",
     "void Planted(Store& s, const char* key) { s.GetSettingDouble(\"Section\", key, 1.0); }\n", False, None),
    ("a declared stored key named in a comment", "applications/Planted.cpp",
     "// WriteSettingDouble(section, \"PowerMain\", 1.0)\nvoid Planted() {}\n", False, None),
    ("a bound setting written by hand in a bar", "panels/applications/Planted.cpp",
     "void Planted(Bar& bar) { bar.SetPropertyDouble(\"WavelengthStart\", 1550.0); }\n", True, "bound-write"),
    ("a bound setting sent as Set text by a bar", "panels/applications/Planted.cpp",
     "void Planted(Bar& bar) { bar.SendCommand(\"Set TLSPower,1\"); }\n", True, "bound-write"),
    # The variants of each rule: the same way around, in another form.
    ("a bar that calls the application's setter", "panels/applications/Planted.cpp",
     "void Planted(CAlgorithmScanningFilter* app) { app->SetRampMin(5); }\n", True, "bound-write"),
    ("a bar that sends Set with the name taken from a declaration", "panels/applications/Planted.cpp",
     "void Planted(Bar& bar) {\n"
     "  bar.SendCommand(\"Set \" + std::string(travo::setting::kTLSPower.name) + \",1\");\n}\n", True,
     "bound-write"),
    ("a bar that sends Set with the name held in a local", "panels/devices/Planted.cpp",
     "void Planted(Bar& bar) {\n  const std::string name = \"HoldOff\";\n"
     "  bar.SendCommand(std::string(\"Set \") + name + \",5\");\n}\n", True, "bound-write"),
    ("a bar that sends SetProperty with the name held in a local", "panels/Planted.cpp",
     "void Planted(Bar& bar) {\n  const char* name = \"TLSPower\";\n  bar.SetPropertyDouble(name, 1.0);\n}\n",
     True, "bound-write"),
    ("a device bar that calls its driver's own setter", "panels/devices/Planted.cpp",
     "void Planted(CDriverTLSGeneric* laser) { laser->SetWavelength(1550.0); }\n", False, None),
    ("a command word compared with a named constant", "applications/Planted.cpp",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(command, word); };\n"
     "  if (is(kPlantedWord)) return 0;\n  return 100;\n}\n", True, "command-word"),
    ("a command word compared by EqualNoCase with a named constant", "devices/Planted.cpp",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string&) {\n"
     "  std::string name;\n  if (travo::EqualNoCase(name, Words::kPlanted)) return 0;\n  return 100;\n}\n", True,
     "command-word"),
    ("a command word answered in a SetProperty if-chain", "applications/Planted.cpp",
     "int CPlanted::SetProperty(const std::string& name, const std::string& value, const Args& args) {\n"
     "  if (travo::EqualNoCase(name, \"PlantedStart\")) {\n    Start();\n    return 0;\n  }\n  return 17;\n}\n",
     True, "command-word"),
    ("a command word answered in a GetProperty if-chain", "devices/Planted.cpp",
     "int CPlanted::GetProperty(const std::string& name, std::string& reply) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(name, word); };\n"
     "  if (is(\"PlantedSave\")) return Save();\n  return 17;\n}\n", True, "command-word"),
    ("a status compared with a named constant in ExecuteCommand", "devices/Planted.cpp",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string& r) {\n"
     "  const int status = Run(c, r);\n  if (status != kNotHandled) return status;\n  return 100;\n}\n", False, None),
    ("a declared stored key held in a local", "applications/Planted.cpp",
     "void Planted(Store& s) {\n  const char* key = \"PowerMain\";\n  s.WriteSettingDouble(\"Section\", key, 1.0);\n}\n",
     True, "stored-key"),
    ("a declared stored key held in a constant", "shell/Planted.cpp",
     "constexpr const char* kPlantedKey = \"SweepRateMain\";\n"
     "double Planted(Store& s) { return s.GetSettingDouble(\"Section\", kPlantedKey, 1.0); }\n", True, "stored-key"),
    ("a bar field's limit set through a local constant", "panels/applications/Planted.cpp",
     "void Planted(CEditFormat* edit) {\n  constexpr double kHigh = 10.0;\n  edit->SetLimits(0.5 * 0, kHigh);\n}\n",
     True, "bar-limit"),
    ("a bar field's limit set through a local", "panels/devices/Planted.cpp",
     "void Planted(CEditFormat* edit, const Range& r) {\n  const double low = r.low;\n  edit->SetMin(low);\n}\n",
     True, "bar-limit"),
    ("setText through a cast to the QLineEdit base", "panels/Planted.cpp",
     "#include \"FormattedEdits.h\"\nvoid Planted(CEditFormat* edit) {\n"
     "  static_cast<QLineEdit*>(edit)->setText(QStringLiteral(\"5\"));\n}\n", True, "edit-text"),
    ("setText through a QLineEdit pointer to a formatted edit", "views/Planted.cpp",
     "#include \"FormattedEdits.h\"\nvoid Planted(CEditFormat* edit) {\n  QLineEdit* line = edit;\n"
     "  line->setText(QStringLiteral(\"5\"));\n}\n", True, "edit-text"),
    ("setText qualified with the QLineEdit base", "shell/Planted.cpp",
     "#include \"FormattedEdits.h\"\nvoid Planted(CEditFormat& edit) { edit.QLineEdit::setText(QStringLiteral(\"5\")); }\n",
     True, "edit-text"),
    ("setText on a plain line edit beside formatted ones", "panels/Planted.cpp",
     "#include \"FormattedEdits.h\"\nvoid Planted(CEditFormat* edit) {\n  QLineEdit* line = new QLineEdit;\n"
     "  line->setText(QStringLiteral(\"5\"));\n  edit->SetDouble(5.0);\n}\n", False, None),
    ("a notice told outside SessionNotices", "shell/Planted.cpp",
     "#include <cstdio>\nvoid Planted(const char* text) { std::fprintf(stderr, \"Travo: %s\\n\", text); }\n", True,
     "notice"),
    ("a notice's lead held in a constant", "applications/Planted.cpp",
     "#include <iostream>\nconstexpr const char* kLead = \"Travo: \";\n"
     "void Planted(const std::string& text) { std::cerr << kLead << text << std::endl; }\n", True, "notice"),
    ("a QThread subclass", "drivers/Planted.h",
     "#include <QThread>\nclass CPlanted : public QThread {\n protected:\n  void run() override;\n};\n", True,
     "thread"),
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


RULES = ("thread", "clock", "file-write", "command-id", "qt", "command-word", "bar-limit", "stored-key", "bound-write",
         "notice", "edit-text")


def expect(failures, name, status, output, fails, needle, path=None):
    """Records a failure unless the check's answer is the one expected:
    `fails` with `needle` (a rule's finding, or a text) in its output and
    `path` named, or a pass."""
    if fails:
        text = (": %s:" % needle) if needle in RULES else needle
        if status == 0 or text not in output or (path and ("%s:" % path) not in output):
            failures.append("%s: expected a failure naming %s and %r, got status %d:\n%s" %
                            (name, path, text, status, output))
    elif status != 0:
        failures.append("%s: expected a pass, got status %d:\n%s" % (name, status, output))


def first_allowed(copy, rule, ending):
    """(file, place) of the allow list's first entry of `rule` on a file
    ending in `ending`."""
    with open(os.path.join(copy, "scripts", "habit-check.allow"), encoding="utf-8") as f:
        for line in f:
            words = line.partition("#")[0].split()
            if len(words) == 3 and words[0] == rule and words[1].endswith(ending):
                return words[1], words[2]
    return None, None


def main(repository, private):
    copy = os.path.join(private, "tree")
    copy_sources(repository, copy)
    failures = []

    status, output = run_check(copy)
    if status != 0:
        failures.append("the tree as it is fails the check:\n" + output)

    for name, path, text, fails, needle in CASES:
        planted = os.path.join(copy, path)
        os.makedirs(os.path.dirname(planted), exist_ok=True)
        with open(planted, "w", encoding="utf-8") as f:
            f.write(text)
        status, output = run_check(copy)
        os.remove(planted)
        expect(failures, name, status, output, fails, needle, path)

    # A file with a place allowed is no file allowed: a second thread in
    # another function of it fails.
    allowed_file, allowed_place = first_allowed(copy, "thread", ".cpp")
    cases = 1
    if not allowed_file:
        failures.append("the allow list has no thread entry on a .cpp file to plant beside")
    else:
        target = os.path.join(copy, allowed_file)
        with open(target, encoding="utf-8") as f:
            original = f.read()
        with open(target, "a", encoding="utf-8") as f:
            f.write("\nvoid PlantedSecond() { std::thread worker([] {}); worker.join(); }\n")
        status, output = run_check(copy)
        expect(failures, "a second thread beside %s in %s" % (allowed_place, allowed_file), status, output, True,
               "thread", allowed_file)
        if "in PlantedSecond:" not in output:
            failures.append("the second thread's finding does not name its place:\n" + output)
        with open(target, "w", encoding="utf-8") as f:
            f.write(original)

    # Allow-list entries: each names a place, says why, and allows something.
    allow = os.path.join(copy, "scripts", "habit-check.allow")
    with open(allow, encoding="utf-8") as f:
        allow_text = f.read()
    entries = [
        ("an entry without its reason", "thread platform/WorkerThread.cpp WorkerThread::Start\n", "no reason"),
        ("an entry for a whole file", "thread applications/AlgorithmRemote.cpp  # planted\n", "not a whole file"),
        ("an entry that no longer matches", "thread platform/WorkerThread.cpp WorkerThread::Gone  # planted\n",
         "matches nothing"),
    ]
    for name, line, needle in entries:
        cases += 1
        with open(allow, "w", encoding="utf-8") as f:
            f.write(allow_text + line)
        status, output = run_check(copy)
        expect(failures, name, status, output, True, needle)
    with open(allow, "w", encoding="utf-8") as f:
        f.write(allow_text)

    shutil.rmtree(copy, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d of %d cases failed" % (len(failures), len(CASES) + cases))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
