// Reads arbitrary bytes as an application bar file, then asks every button
// for its face and runs it against a dispatcher that answers with parts of
// the same bytes, so hostile sizes, counts, formats and replies meet the
// same code as in the program.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PromptHost.h"
#include "XmlBarModel.h"
#include "services/AppDevices.h"

namespace {

std::string g_folder;

void RemoveFolder() {
  unlink((g_folder + "/ApplicationBars/Fuzz.xml").c_str());
  rmdir((g_folder + "/ApplicationBars").c_str());
  rmdir(g_folder.c_str());
}

void Prepare() {
  if (!g_folder.empty()) return;
  char folder[] = "/tmp/fuzz_xmlbar_XXXXXX";
  if (!mkdtemp(folder)) abort();
  g_folder = folder;
  if (mkdir((g_folder + "/ApplicationBars").c_str(), 0700) != 0) abort();
  setenv("TRAVO_HOME", g_folder.c_str(), 1);
  atexit(RemoveFolder);
}

class Host : public travo::IXmlBarHost {
 public:
  CDeviceGeneric* GetActivePlotDevice() override { return nullptr; }
  void PostCommand(unsigned) override {}
  void LoadIntoBar(int, const std::string&) override {}
  void ShowCommandError(const std::string&, int) override {}
  bool EditValue(std::string& text, const std::string&, bool) override {
    text = reply;
    return true;
  }
  std::string reply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen((g_folder + "/ApplicationBars/Fuzz.xml").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    abort();
  }
  travo::RecordingAppDevices devices;
  travo::ScopedAppDevices scopedDevices(devices);
  devices.SetDispatcher([&](const std::string&, const std::string& command, const std::string&, std::string& reply) {
    reply = bytes.substr(command.size() % (size + 1), 64);
    return static_cast<int>(command.size() % 3);
  });
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost scopedPrompts(prompts);
  prompts.PushListChoice({static_cast<int>(size % 4)});
  Host host;
  host.reply = bytes.substr(0, 16);
  travo::XmlBarModel bar(host);
  bar.SetBarNumber(1);
  if (bar.Load("fuzz.XML") != 0) return 0;
  const size_t count = bar.Buttons().size();
  if (count > travo::kMaxXmlBarButtons) __builtin_trap();
  for (size_t i = 0; i < count && i < 64; ++i) {
    const travo::XmlBarRect rect = bar.ButtonRect(i);
    if (rect.width < 0 || rect.height < 0 || rect.width > travo::kMaxXmlBarSize) __builtin_trap();
    bar.ButtonFace(i);
    bar.RunButton(i);
  }
  return 0;
}
