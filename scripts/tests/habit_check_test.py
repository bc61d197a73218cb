#!/usr/bin/env python3
"""scripts/habit-check over a copy of the tree's sources.

Usage: habit_check_test.py <repository> <private folder>

The copy as it is passes. Each case below is then planted into a copy of a
real file of the tree, chosen at test time by what it holds (a device bar,
an application, a file with formatted edits, the one ExecuteCommand...):
into the body of one of its real functions, at its end, or below its
includes. A case that must fail fails naming the rule (or a text) on a
planted line, and, planted into a function, that function as its place; a
case that must pass leaves its lines unnamed. So a rule that stops seeing
the code it guards (a folder, a file's words, a place parsed wrong in a real
file) fails here. Cases planted into different files run together; nothing
else may be found while they are planted.

A second thread planted beside an allowed place of a file fails, and so do
allow-list entries without a reason, for a whole file, or allowing nothing.
The tree itself is never written to.
"""
import os
import re
import shutil
import subprocess
import sys

# Where a case is planted: the files of the copy a category takes.
def _files(folder, endings=(".cpp",), holds=None, lacks=None, name=None):
    return {"folder": folder, "endings": endings, "holds": holds, "lacks": lacks, "name": name}


CATEGORIES = {
    "application": _files("applications/", lacks=r"\bMember<\s*\w+\s*>\s+\w+\s*\[\s*\]\s*="),
    "storing application": _files("applications/", holds=r"\bMember<\s*\w+\s*>\s+\w+\s*\[\s*\]\s*="),
    "application header": _files("applications/", endings=(".h",)),
    "device": _files("devices/"),
    "device header": _files("devices/", endings=(".h",)),
    "device with properties": _files("devices/", holds=r"::SetProperty\s*\(\s*const std::string&\s*name"),
    "execute command": _files("devices/", holds=r"\bCDeviceGeneric::ExecuteCommand\s*\("),
    "driver": _files("drivers/"),
    "driver header": _files("drivers/", endings=(".h",)),
    "data": _files("data/"),
    "views": _files("views/"),  # not views/report/, the Qt-free report
    "report": _files("views/report/"),
    "shell": _files("shell/"),
    "shell header": _files("shell/", endings=(".h",)),
    "views header": _files("views/", endings=(".h",)),
    "link": _files("link/"),
    "device bar": _files("panels/devices/", name=r"Bar\.cpp$"),
    "application bar": _files("panels/applications/", name=r"Bar\.cpp$"),
    "formatted edits": _files("", holds=r"\bCEditFormat\b"),
    "test": _files("applications/tests/"),
}

# (name, category, how, text, whether the check must fail, the rule its
# finding names or a text of its output). How: "body" plants the text at the
# start of a real member function's body (its finding must name that
# function), "body:<Function>" into that function, "end" at the file's end,
# "top" below its includes.
CASES = [
    # ---- thread
    ("raw thread in an application", "application", "body",
     "std::thread worker([] {});\nworker.join();", True, "thread"),
    ("condition variable in a device", "device header", "end",
     "struct Planted {\n  std::condition_variable changed;\n};", True, "thread"),
    ("std::async in an application", "application", "body",
     "const int planted = std::async(std::launch::async, [] { return 1; }).get();", True, "thread"),
    ("pthread_create in a driver", "driver", "body",
     "pthread_create(&planted, nullptr, &PlantedRun, nullptr);", True, "thread"),
    ("a QThread subclass", "driver header", "end",
     "class CPlanted : public QThread {\n protected:\n  void run() override;\n};", True, "thread"),
    ("thread named in a comment and a string", "application", "body",
     "// no std::thread here\nconst char* planted = \"std::thread\";", False, None),
    ("thread id only", "application", "body",
     "const std::thread::id planted = std::this_thread::get_id();", False, None),
    ("condition variable taken by reference", "device header", "end",
     "void Planted(std::condition_variable& cv);", False, None),
    ("a QThread pointer that names the current thread", "shell", "body",
     "QThread* planted = QThread::currentThread();\nif (planted != thread()) return;", False, None),
    ("raw thread in a test", "test", "end",
     "void Planted() {\n  std::thread worker([] {});\n  worker.join();\n}", False, None),
    # ---- clock
    ("future waited for on the machine's time", "application", "body",
     "const bool planted =\n    future.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;", True, "clock"),
    ("sleep on the machine's time", "device", "body",
     "std::this_thread::sleep_for(std::chrono::milliseconds(5));", True, "clock"),
    ("QThread's sleep", "views", "body", "QThread::msleep(5);", True, "clock"),
    ("an event loop waited on with a timer", "shell", "body",
     "QEventLoop planted;\nQTimer::singleShot(50, &planted, &QEventLoop::quit);\nplanted.exec();", True, "clock"),
    ("wait through the program clock", "device", "body", "travo::Clock().Sleep(5);", False, None),
    # ---- command-id
    ("numeric menu command id", "shell header", "end", "enum : unsigned { kCmdPlanted = 32999 };", True, "command-id"),
    ("command id under another name", "shell header", "end",
     "inline constexpr unsigned kPlantedOpen = travo::cmd::kFileOpen;", True, "command-id"),
    ("command ids under other names in an enum", "views header", "end",
     "enum : unsigned { kPlantedA = travo::cmd::kFileOpen, kPlantedB = cmd::kFileSave };", True, "command-id"),
    # ---- file-write
    ("file opened to be written in place", "data", "body", "std::fclose(std::fopen(path, \"wb\"));", True,
     "file-write"),
    ("fopen with its mode in a variable", "data", "body", "std::fclose(std::fopen(path, mode));", True, "file-write"),
    ("stream written in place", "views", "body", "std::ofstream planted(path);", True, "file-write"),
    ("a file opened to write through QIODeviceBase", "views", "body", "planted.open(QIODeviceBase::WriteOnly);", True,
     "file-write"),
    ("picture saved in place", "views", "body", "planted.save(QStringLiteral(\"a.png\"));", True, "file-write"),
    ("copy over an existing file, its call on two lines", "shell", "body",
     "std::filesystem::copy_file(a, b,\n                           std::filesystem::copy_options::overwrite_existing);",
     True, "file-write"),
    ("file opened for reading", "data", "body", "std::fclose(std::fopen(path, \"rb\"));", False, None),
    ("file opened to append", "data", "body", "std::fclose(std::fopen(path, \"ab\"));", False, None),
    ("painter's state saved", "views", "body", "painter.save();\npainter.restore();", False, None),
    # ---- qt
    ("Qt in the Qt-free report folder", "report", "top", "#include <QDialog>", True, "qt"),
    ("Qt in the views library", "views", "top", "#include <QDialog>", False, None),
    # ---- markers
    ("line marked with its reason", "link", "body",
     "std::this_thread::sleep_for(std::chrono::milliseconds(5));  // habit-check(clock): planted, its reason",
     False, None),
    ("marker alone above the line", "link", "end",
     "// habit-check(thread): planted, its reason\nstatic std::thread g_planted;", False, None),
    ("marker without its reason", "link", "end", "static std::thread g_planted;  // habit-check(thread)", True,
     "no reason"),
    ("marker on a line that needs none", "link", "end",
     "int Planted() { return 1; }  // habit-check(thread): planted, its reason", True, "marker can go"),
    ("marker of another rule", "link", "end",
     "static std::thread g_planted;  // habit-check(clock): planted, its reason", True, "thread"),
    # ---- command-word: in an ExecuteCommand, and in a property's clothes
    ("command word compared in an application's ExecuteCommand", "application", "end",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string& r) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(command, word); };\n"
     "  if (is(\"PlantedA\")) return 0;\n  return CAlgorithmBase::ExecuteCommand(command, nullptr, 0, r);\n}",
     True, "command-word"),
    ("command word compared by EqualNoCase in a device's ExecuteCommand", "device", "end",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string&) {\n"
     "  std::string name;\n  if (travo::EqualNoCase(name,\n                        \"PlantedB\")) return 0;\n"
     "  return 100;\n}", True, "command-word"),
    ("a command word compared with a named constant", "application", "end",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(command, word); };\n"
     "  if (is(kPlantedWord)) return 0;\n  return 100;\n}", True, "command-word"),
    ("a command word compared by EqualNoCase with a named constant", "device", "end",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string&) {\n"
     "  std::string name;\n  if (travo::EqualNoCase(name, Words::kPlanted)) return 0;\n  return 100;\n}", True,
     "command-word"),
    ("a status compared with a named constant in ExecuteCommand", "device", "end",
     "int CPlanted::ExecuteCommand(const std::string& c, const uint8_t*, size_t, std::string& r) {\n"
     "  const int status = Run(c, r);\n  if (status != kNotHandled) return status;\n  return 100;\n}", False, None),
    ("a command word in a local of any name, in the real ExecuteCommand", "execute command", "body:ExecuteCommand",
     "const char* save = \"PlantedSave\";\nif (travo::EqualNoCase(command, save)) return kOk;", True, "command-word"),
    ("a command word in a local compared by ==", "application", "end",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  const std::string save = \"PlantedC\";\n  if (command == save) return 0;\n  return 100;\n}", True,
     "command-word"),
    ("a command word in a local given to is()", "device", "end",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  auto is = [&](const char* w) { return travo::EqualNoCase(command, w); };\n"
     "  std::string_view word{\"PlantedD\"};\n  if (is(word.data())) return 0;\n  return 100;\n}", True, "command-word"),
    ("a command word compared by strcasecmp and compare", "application", "end",
     "int CPlanted::ExecuteCommand(const std::string& command, const uint8_t*, size_t, std::string&) {\n"
     "  if (strcasecmp(command.c_str(), \"PlantedE\") == 0) return 0;\n"
     "  if (command.compare(\"PlantedF\") == 0) return 0;\n  return 100;\n}", True, "command-word"),
    ("property name compared outside ExecuteCommand", "device", "end",
     "CPlanted::CPlanted() { AddProperty(\"PlantedG\", nullptr, kPropComputed | kPropRead); }\n"
     "int CPlanted::GetProperty(const std::string& name, std::string& reply) {\n"
     "  if (travo::EqualNoCase(name, \"PlantedG\")) return 0;\n  return 17;\n}", False, None),
    ("a command word answered in a SetProperty if-chain", "application", "end",
     "int CPlanted::SetProperty(const std::string& name, const std::string& value, const Args& args) {\n"
     "  if (travo::EqualNoCase(name, \"PlantedStartH\")) {\n    Start();\n    return 0;\n  }\n  return 17;\n}",
     True, "command-word"),
    ("a command word answered in a GetProperty if-chain", "device", "end",
     "int CPlanted::GetProperty(const std::string& name, std::string& reply) {\n"
     "  auto is = [&](const char* word) { return travo::EqualNoCase(name, word); };\n"
     "  if (is(\"PlantedSaveI\")) return Save();\n  return 17;\n}", True, "command-word"),
    ("a command word put together in the real ExecuteCommand", "execute command", "body:ExecuteCommand",
     "if (travo::EqualNoCase(command, std::string(\"Planted\") + \"Save\")) return kOk;", True, "command-word"),
    ("a command word compared reversed in a real SetProperty", "device with properties", "body:SetProperty",
     "if (\"PlantedResetL\" == name) return Reset();", True, "command-word"),
    ("a command word answered in a real SetProperty", "device with properties", "body:SetProperty",
     "if (travo::EqualNoCase(name, \"PlantedResetJ\")) return Reset();", True, "command-word"),
    ("a command word in a local answered in a real SetProperty", "device with properties", "body:SetProperty",
     "const char* plantedWord = \"PlantedResetK\";\nif (travo::EqualNoCase(name, plantedWord)) return Reset();", True, "command-word"),
    # ---- bar-limit
    ("literal limit on a bar field", "application bar", "body", "edit->SetLimits(0.0, 10.0);", True, "bar-limit"),
    ("a bar field's limits from its binding", "application bar", "body", "edit->SetLimits(r.low, r.high);", False,
     None),
    ("a bar field's limit from its driver", "device bar", "body", "edit->SetMin(driver->GetMinWavelength());", False,
     None),
    ("a bar field's limit set through a local constant", "application bar", "body",
     "constexpr double kHigh = 10.0;\nedit->SetLimits(0.5 * 0, kHigh);", True, "bar-limit"),
    ("a bar field's limit set through a local", "device bar", "body",
     "const double low = r.low;\nedit->SetMin(low);", True, "bar-limit"),
    ("a bar field's limit after a call", "device bar", "body", "edit->SetLimits(Low(), 10.0);", True, "bar-limit"),
    ("a bar field's limit cast", "application bar", "body", "edit->SetMax(static_cast<double>(kPlantedHigh));", True,
     "bar-limit"),
    ("a validator on a bar field", "application bar", "body",
     "edit->setValidator(new QDoubleValidator(0.0, 10.0, 3, edit));", True, "bar-limit"),
    ("a validator held elsewhere on a bar field", "device bar", "body", "edit->setValidator(m_plantedValidator);",
     True, "bar-limit"),
    # ---- stored-key
    ("a declared stored key written by hand", "application", "body",
     "store.WriteSettingDouble(\"Section\", \"PowerMain\", 1.0);", True, "stored-key"),
    ("a declared integer key written by hand", "application", "body",
     "store.WriteSettingInt(\"Section\", \"UseLambdaLogging\", 1);", True, "stored-key"),
    ("a key in a constant read in the file of a class that stores declared settings", "storing application", "body",
     "store.GetSettingDouble(\"Section\", key, 1.0);", True, "stored-key"),
    ("a key in a constant read in a file of no such class", "application", "body",
     "store.GetSettingDouble(\"Section\", key, 1.0);", False, None),
    ("a declared stored key named in a comment", "application", "body",
     "// WriteSettingDouble(section, \"PowerMain\", 1.0)", False, None),
    ("a stored key taken from a declaration into a local", "shell", "body",
     "const std::string key(travo::setting::kSweepRate.name);\nstore.WriteSettingDouble(\"Section\", key, 1.0);", True,
     "stored-key"),
    ("a declared stored key held in a local", "application", "body",
     "const char* key = \"PowerMain\";\nstore.WriteSettingDouble(\"Section\", key, 1.0);", True, "stored-key"),
    ("a declared stored key held in a constant", "shell", "end",
     "constexpr const char* kPlantedKey = \"SweepRateMain\";\n"
     "double Planted(Store& s) { return s.GetSettingDouble(\"Section\", kPlantedKey, 1.0); }", True, "stored-key"),
    ("a stored key taken from a declaration", "shell", "body",
     "store.WriteSettingDouble(\"Section\", std::string(travo::setting::kSweepRate.name), 1.0);", True, "stored-key"),
    # ---- bound-write: a declared setting written from a bar by hand
    ("a bound setting written by hand in a bar", "application bar", "body",
     "bar.SetPropertyDouble(\"WavelengthStart\", 1550.0);", True, "bound-write"),
    ("a bound setting written by the bar itself, unqualified", "device bar", "body",
     "SetPropertyDouble(\"TLSPower\", 1.0);", True, "bound-write"),
    ("a bound setting sent as Set text by a bar", "application bar", "body", "bar.SendCommand(\"Set TLSPower,1\");",
     True, "bound-write"),
    ("a bound setting sent as set text in lower case", "device bar", "body",
     "SendDeviceCommand(GetTargetName(), \"set TLSPower,1\");", True, "bound-write"),
    ("a bar that calls the application's setter", "application bar", "body", "app->SetRampMin(5);", True,
     "bound-write"),
    ("a bar that calls a setter of a declared setting under another name", "application bar", "body",
     "app->{table setter}(3);", True, "bound-write"),
    ("a bar that calls a setter that assigns a bound member", "application bar", "body",
     "app->{assigning setter}(1550.0);", True, "bound-write"),
    ("a bar that writes a bound member itself", "application bar", "body", "app->{bound member} = 1550.0;", True,
     "bound-write"),
    ("a bar that writes through a binding's accessor by hand", "device bar", "body",
     "holder->WriteDeclared(\"TLSPower\", 1.0);", True, "bound-write"),
    ("a bar that sends Set with the name taken from a declaration", "application bar", "body",
     "bar.SendCommand(\"Set \" + std::string(travo::setting::kTLSPower.name) + \",1\");", True, "bound-write"),
    ("a bar that sends Set with the name held in a local", "device bar", "body",
     "const std::string name = \"HoldOff\";\nbar.SendCommand(std::string(\"Set \") + name + \",5\");", True,
     "bound-write"),
    ("a bar that sends Set with its prefix held in a local", "device bar", "body",
     "const std::string prefix = \"Set \";\nSendDeviceCommand(GetTargetName(), prefix + name + \",5\");", True,
     "bound-write"),
    ("a bar that sends Set put together by a format", "application bar", "body",
     "SendDeviceCommand(GetTargetName(), travo::StrFormat(\"Set %s,%g\", name, 5.0));", True, "bound-write"),
    ("a bar that sends SetProperty with the name held in a local", "device bar", "body",
     "const char* name = \"TLSPower\";\nbar.SetPropertyDouble(name, 1.0);", True, "bound-write"),
    ("a bar that writes SetProperty itself with the name held in a local", "device bar", "body",
     "const std::string name = \"TLSPower\";\nSetPropertyDouble(name, 1.0);", True, "bound-write"),
    ("a bar that writes SetProperty itself with a declaration's name", "application bar", "body",
     "SetPropertyInt(std::string(travo::setting::kSamples.name), 5);", True, "bound-write"),
    ("a bar that writes this->SetProperty with a declaration's name", "device bar", "body",
     "this->SetPropertyDouble(std::string(travo::setting::kTLSPower.name), 1.0);", True, "bound-write"),
    ("a bar that takes a setter of a declared setting as a member-function pointer", "application bar", "body",
     "auto planted = &CPlanted::{table setter};\n(app->*planted)(3);", True, "bound-write"),
    ("a bar that calls the setter of a member bound by AddSetting", "application bar", "body",
     "app->{added member setter}(1);", True, "bound-write"),
    ("a device bar that calls its driver's own setter", "device bar", "body", "laser->SetWavelength(1550.0);", False,
     None),
    ("a bar's prompt that begins with Set", "device bar", "body",
     "form.prompt = \"Set \\\"Time Interval\\\" to 0 to disable edge detection\";", False, None),
    ("a bar declaring a SetProperty of its own", "device bar", "end",
     "int SetPropertyDouble(const std::string& name, double value);", False, None),
    # ---- notice
    ("a notice told outside SessionNotices", "shell", "body", "std::fprintf(stderr, \"Travo: %s\\n\", text);", True,
     "notice"),
    ("a notice's lead held in a constant", "application", "end",
     "constexpr const char* kLead = \"Travo: \";\n"
     "void Planted(const std::string& text) { std::cerr << kLead << text << std::endl; }", True, "notice"),
    ("a notice's lead put together", "shell", "body", "std::cerr << \"Travo\" << \": \" << text << std::endl;", True,
     "notice"),
    ("a notice written to standard error with a box of its own", "shell", "body",
     "std::fprintf(stderr, \"%s\\n\", text.c_str());\nAppMessageBox(text, MB_ICONWARNING);", True, "notice"),
    ("a notice streamed to standard error with a Qt box of its own", "application", "body",
     "std::cerr << text << std::endl;\nQMessageBox::warning(nullptr, caption, text);", True, "notice"),
    ("a notice written to standard error beside an application's own box", "application", "body",
     "std::fprintf(stderr, \"%s\\n\", text.c_str());\nReportMessage(text);", True, "notice"),
    ("a program's usage written to standard error", "shell", "end",
     "int PlantedUsage(const char* name) {\n  std::fprintf(stderr, \"usage: %s\\n\", name);\n  return 2;\n}", False,
     None),
    # ---- edit-text
    ("setText through a cast to the QLineEdit base", "formatted edits", "body",
     "static_cast<QLineEdit*>(edit)->setText(QStringLiteral(\"5\"));", True, "edit-text"),
    ("setText through a QLineEdit pointer to a formatted edit", "formatted edits", "body",
     "QLineEdit* line = edit;\nline->setText(QStringLiteral(\"5\"));", True, "edit-text"),
    ("a formatted edit's text set as a property", "formatted edits", "body",
     "edit->setProperty(\"text\", QStringLiteral(\"5\"));", True, "edit-text"),
    ("setText qualified with the QLineEdit base", "formatted edits", "body",
     "edit.QLineEdit::setText(QStringLiteral(\"5\"));", True, "edit-text"),
    ("setText through a QLineEdit parameter", "formatted edits", "end",
     "static void PlantedFill(QLineEdit* line) { line->setText(QStringLiteral(\"5\")); }", True, "edit-text"),
    ("setText through a QLineEdit reference parameter of a lambda", "formatted edits", "body",
     "auto fill = [](QLineEdit& line) { line.setText(QStringLiteral(\"5\")); };", True, "edit-text"),
    ("setText through a QLineEdit found by name", "formatted edits", "body",
     "auto* line = findChild<QLineEdit*>(QStringLiteral(\"planted\"));\nline->setText(QStringLiteral(\"5\"));", True,
     "edit-text"),
    ("setText on a plain line edit beside formatted ones", "formatted edits", "body",
     "QLineEdit* line = new QLineEdit;\nline->setText(QStringLiteral(\"5\"));\nedit->SetDouble(5.0);", False, None),
    ("a QLineEdit parameter only read", "formatted edits", "end",
     "static QString PlantedRead(const QLineEdit* line) { return line->text(); }", False, None),
]

# A QThread made and started in one line, each form of it.
THREAD_FORMS = [
    "auto* t = new QThread; t->start();",
    "QThread* t = new QThread(this); t->start();",
    "QThread t; t.start();",
    "QThread t{}; t.start();",
    "std::unique_ptr<QThread> t(new QThread); t->start();",
    "auto t = std::make_unique<QThread>(); t->start();",
    "(new QThread)->start();",
    "QThread().start();",
    "QScopedPointer<QThread> t(new QThread(nullptr)); t->start();",
    "auto* t = new ::QThread(parent); t->start();",
    "QThreadPool::globalInstance()->start(runnable);",
    "using Worker = QThread; auto* t = new Worker; t->start();",
    "auto* t = new std::remove_pointer_t<decltype(thread())>; t->start();",
]
for index, form in enumerate(THREAD_FORMS):
    CASES.append(("a QThread started: " + form, ("shell", "views", "application", "device")[index % 4], "body", form,
                  True, "thread"))

RULES = ("thread", "clock", "file-write", "command-id", "qt", "command-word", "bar-limit", "stored-key", "bound-write",
         "notice", "edit-text")

# A member function's definition at the start of a line: its class and name.
DEFINITION = re.compile(r"^[A-Za-z_][\w:<>*&,\s]*?\b(\w+)\s*::\s*(~?\w+)\s*\(", re.M)


def application_names(copy):
    """The tree's own names the setter cases call, read from the
    applications as they are today: {"table setter": a Set... a table line
    beside a declaration points at, "bound member": a member a declaration
    is given by address, "assigning setter": a Set... of the same files
    that assigns it}."""
    names, stems = {}, {}
    folder = os.path.join(copy, "applications")
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".cpp")):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                stems.setdefault(name.rsplit(".", 1)[0], []).append(f.read())
    for texts in stems.values():
        text = "\n".join(texts)
        for line in re.findall(r"^.*\bsetting::k[A-Z]\w*.*$", text, re.M):
            match = re.search(r"&\w+::(Set\w+)\b", line)
            if match and not match.group(1).startswith("SetProperty"):
                names.setdefault("table setter", match.group(1))
        added = re.findall(r"\bAddSetting\s*\(\s*[\w:]*k[A-Z]\w*\s*,\s*(m_\w+)", text)
        for member in added:
            setter = re.search(r"\b(Set\w+)\s*\([^(){};]*\)\s*\{[^{}]*\b%s\s*=[^=]" % member, text)
            if setter:
                names.setdefault("added member setter", setter.group(1))
        bound = re.findall(r"\bAddProperty\s*\(\s*[\w:]*k[A-Z]\w*\s*,\s*&(m_\w+)", text)
        # A class's table of stored members: {kName, default, &C::m_x}.
        bound += re.findall(r"\{\s*(?:[\w:]*::)?k[A-Z]\w*\s*,[^{};]*?&\s*\w+::(m_\w+)\b", text)
        for member in bound:
            setter = re.search(r"\b(Set\w+)\s*\([^(){};]*\)\s*\{[^{}]*\b%s\s*=[^=]" % member, text)
            if setter:
                names.setdefault("bound member", member)
                names.setdefault("assigning setter", setter.group(1))
    return names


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


def allowed_places(copy):
    """{file: {place}} of the allow list."""
    places = {}
    with open(os.path.join(copy, "scripts", "habit-check.allow"), encoding="utf-8") as f:
        for line in f:
            words = line.partition("#")[0].split()
            if len(words) == 3:
                places.setdefault(words[1], set()).add(words[2])
    return places


def category_files(copy, category):
    wanted = CATEGORIES[category]
    found = []
    for folder, dirs, files in os.walk(os.path.join(copy, wanted["folder"])):
        rel_folder = os.path.relpath(folder, copy).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build") and
                         (d != "tests" or category == "test") and d not in ("e2e", "sim", "bench", "fuzz", "third_party"))
        if category in ("views", "views header") and rel_folder.startswith("views/report"):
            continue
        for name in sorted(files):
            rel = (rel_folder + "/" + name).lstrip("./") if rel_folder != "." else name
            if not name.endswith(wanted["endings"]) or (wanted["name"] and not re.search(wanted["name"], name)):
                continue
            if rel.startswith(("e2e/", "sim/", "bench/", "fuzz/", "platform/testing/", "build")):
                continue
            with open(os.path.join(copy, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
            if wanted["holds"] and not re.search(wanted["holds"], text, re.M):
                continue
            if wanted["lacks"] and re.search(wanted["lacks"], text, re.M):
                continue
            found.append(rel)
    return found


def body_start(text, function, allowed):
    """(line index after which a body begins, Class::Function) of the first
    member function defined in `text` (or the one named `function`) that is
    no constructor and no allowed place; (None, None) when there is none."""
    for match in DEFINITION.finditer(text):
        cls, name = match.group(1), match.group(2)
        if name in (cls, "~" + cls) or (function and name != function) or ("%s::%s" % (cls, name)) in allowed:
            continue
        depth, i = 0, match.end() - 1
        while i < len(text):
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
            elif depth == 0 and text[i] in "{;":
                break
            i += 1
        if i >= len(text) or text[i] != "{":
            continue
        rest_of_line = text[i + 1:].split("\n", 1)[0].strip()
        if rest_of_line:  # a body on its header's line
            continue
        return text.count("\n", 0, i) + 1, "%s::%s" % (cls, name)
    return None, None


def plant(text, how, snippet, function_allowed):
    """(planted text, first planted line number, last, the place expected or
    None), or None when the file has no such spot."""
    lines = text.split("\n")
    planted = snippet.split("\n")
    if how == "end":
        at, place = len(lines) - (1 if lines and lines[-1] == "" else 0), None
    elif how == "top":
        includes = [i for i, line in enumerate(lines) if line.startswith("#include")]
        if not includes:
            return None
        at, place = includes[-1] + 1, None
    else:
        function = how.partition(":")[2] or None
        at, place = body_start(text, function, function_allowed)
        if at is None:
            return None
        planted = ["  " + line for line in planted]
    return "\n".join(lines[:at] + planted + lines[at:]), at + 1, at + len(planted), place


def expect(failures, name, output, fails, needle, path, first, last, place):
    """Records a failure unless the check's answer on the planted lines is
    the one expected."""
    named = [line for line in output.splitlines()
             if (m := re.match(r"(.+?):(\d+): ", line)) and m.group(1) == path and first <= int(m.group(2)) <= last]
    where = "%s:%d-%d" % (path, first, last)
    if not fails:
        if named:
            failures.append("%s (%s): expected no finding, got:\n  %s" % (name, where, "\n  ".join(named)))
        return
    text = (": %s:" % needle) if needle in RULES else needle
    hits = [line for line in named if text in line]
    if not hits:
        failures.append("%s (%s): expected a finding naming %r, got:\n  %s" % (name, where, text,
                                                                          "\n  ".join(named) or "nothing"))
    elif place and not any(re.search(r" in (\w+::)*%s: " % re.escape(place), line) for line in hits):
        failures.append("%s (%s): the finding does not name its place %s:\n  %s" % (name, where, place,
                                                                                    "\n  ".join(hits)))


def run_planted(copy, failures):
    """Plants the cases, each into a real file of its category, as many at
    a time as there are files (one case a file), and checks each."""
    allowed = allowed_places(copy)
    files = {category: category_files(copy, category) for category in CATEGORIES}
    names = application_names(copy)
    cases = []
    for case in CASES:
        wanted = re.findall(r"\{([a-z ]+)\}", case[3])
        missing = [name for name in wanted if name not in names]
        if missing:
            failures.append("%s: the applications hold no %s to call" % (case[0], ", ".join(missing)))
            continue
        cases.append(case[:3] + (re.sub(r"\{([a-z ]+)\}", lambda m: names[m.group(1)], case[3]),) + case[4:])
    for category, found in files.items():
        if not found:
            failures.append("no file of the tree is a %r to plant into" % category)
    pending = list(range(len(cases)))
    turn = 0
    while pending:
        used, batch, deferred = set(), [], []
        for index in pending:
            name, category, how, snippet, fails, needle = cases[index]
            spot = None
            candidates = files.get(category) or []
            for offset in range(len(candidates)):
                rel = candidates[(index + turn + offset) % len(candidates)]
                if rel in used:
                    continue
                with open(os.path.join(copy, rel), encoding="utf-8") as f:
                    original = f.read()
                spot = plant(original, how, snippet, allowed.get(rel, set()))
                if spot:
                    used.add(rel)
                    batch.append((index, rel, original, spot))
                    break
            if spot is None:
                if candidates and len(used & set(candidates)) == 0:
                    failures.append("%s: no %r file has a spot to plant it (%s)" % (name, category, how))
                elif candidates:
                    deferred.append(index)
        if not batch:
            break
        for index, rel, original, spot in batch:
            with open(os.path.join(copy, rel), "w", encoding="utf-8") as f:
                f.write(spot[0])
        _, output = run_check(copy)
        ranges = []
        for index, rel, original, (text, first, last, place) in batch:
            name, category, how, snippet, fails, needle = cases[index]
            expect(failures, name, output, fails, needle, rel, first, last, place)
            ranges.append((rel, first, last))
            with open(os.path.join(copy, rel), "w", encoding="utf-8") as f:
                f.write(original)
        for line in output.splitlines():
            m = re.match(r"(.+?):(\d+): ", line)
            if line.startswith("scripts/habit-check:"):
                continue
            if not m or not any(m.group(1) == rel and first <= int(m.group(2)) <= last for rel, first, last in ranges):
                failures.append("a finding outside the planted lines (%s):\n  %s" %
                                (", ".join(cases[i][0] for i, *_ in batch), line))
        pending = deferred
        turn += 1


def first_allowed(copy, rule, ending):
    """(file, place) of the allow list's first entry of `rule` on a file
    ending in `ending`."""
    with open(os.path.join(copy, "scripts", "habit-check.allow"), encoding="utf-8") as f:
        for line in f:
            words = line.partition("#")[0].split()
            if len(words) == 3 and words[0] == rule and words[1].endswith(ending):
                return words[1], words[2]
    return None, None


def expect_failure(failures, name, status, output, needle, path=None):
    text = (": %s:" % needle) if needle in RULES else needle
    if status == 0 or text not in output or (path and ("%s:" % path) not in output):
        failures.append("%s: expected a failure naming %s and %r, got status %d:\n%s" % (name, path, text, status,
                                                                                           output))


def main(repository, private):
    copy = os.path.join(private, "tree")
    copy_sources(repository, copy)
    failures = []

    status, output = run_check(copy)
    if status != 0:
        failures.append("the tree as it is fails the check:\n" + output)
    else:
        run_planted(copy, failures)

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
        expect_failure(failures, "a second thread beside %s in %s" % (allowed_place, allowed_file), status, output,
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
        expect_failure(failures, name, status, output, needle)
    with open(allow, "w", encoding="utf-8") as f:
        f.write(allow_text)

    shutil.rmtree(copy, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d failure(s) over %d cases" % (len(failures), len(CASES) + cases))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
