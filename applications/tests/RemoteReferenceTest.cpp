// docs/remote-reference.md against the code: every property of every device
// and application class's property table and every command word of the
// command tables its ExecuteCommand walks must stand in the reference, in
// the section of that class or of a class it derives from. A name added to
// the code without its line in the reference fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "AlgorithmPDL.h"
#include "AlgorithmPoincarePER.h"
#include "DeviceClasses.h"
#include "DeviceGeneric.h"
#include "DevicePERAnalyzer.h"
#include "DevicePolControllerDSP.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "DeviceScalarMeter.h"
#include "DeviceTLS.h"
#include "Object.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reference cut into its sections: each heading names the classes it
// covers in backticks ("### Polarimeter (`CDevicePolarimeter`)"); the text
// up to the next heading belongs to every class it names.
std::map<std::string, std::string> SectionsByClass(const std::string& reference) {
  std::map<std::string, std::string> sections;
  const std::regex heading(R"(^#{2,4} .*$)", std::regex::multiline);
  const std::regex className(R"(`(C[A-Za-z0-9]+)`)");
  std::vector<std::pair<size_t, std::string>> starts;
  for (auto it = std::sregex_iterator(reference.begin(), reference.end(), heading); it != std::sregex_iterator(); ++it)
    starts.emplace_back(static_cast<size_t>(it->position()), it->str());
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1].first : reference.size();
    const std::string body = reference.substr(starts[i].first, end - starts[i].first);
    const std::string& line = starts[i].second;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), className); it != std::sregex_iterator(); ++it)
      sections[(*it)[1]] += body;
  }
  return sections;
}

// Whether `name` stands in backticks in the section of `cls` or of a class
// it derives from.
bool Documented(const std::map<std::string, std::string>& sections, const CRuntimeClass* cls, const std::string& name) {
  for (; cls; cls = cls->m_pBaseClass) {
    const auto found = sections.find(cls->m_lpszClassName);
    if (found != sections.end() && found->second.find("`" + name + "`") != std::string::npos) return true;
  }
  return false;
}

std::string FlagText(unsigned flags) {
  std::string text;
  if (flags & CDeviceGeneric::kPropDouble)
    text = "double";
  else if (flags & CDeviceGeneric::kPropInt)
    text = "int";
  else if (flags & CDeviceGeneric::kPropString)
    text = "text";
  else if (flags & CDeviceGeneric::kPropBool)
    text = "0/1";
  else
    text = "computed";
  text += (flags & CDeviceGeneric::kPropRead) ? " R" : " -";
  text += (flags & CDeviceGeneric::kPropWrite) ? "W" : "-";
  return text;
}

TEST(RemoteReference, EveryPropertyAndCommandOfEveryClassIsDescribed) {
  const fs::path root = TRAVO_SOURCE_DIR;
  const std::string reference = ReadText(root / "docs/remote-reference.md");
  ASSERT_FALSE(reference.empty());
  const auto sections = SectionsByClass(reference);

  // One class of each library: they are walked, so the libraries are there.
  std::set<const CRuntimeClass*> expected = {
      RUNTIME_CLASS(CDeviceRemoteCatcherGlobal), RUNTIME_CLASS(CDevicePERAnalyzer), RUNTIME_CLASS(CDeviceTLS),
      RUNTIME_CLASS(CDevicePolControllerDSP),    RUNTIME_CLASS(CDeviceScalarMeter), RUNTIME_CLASS(CAlgorithmPDL),
      RUNTIME_CLASS(CAlgorithmPoincarePER)};
  const int classes =
      travo::test::ForEachDeviceClass([&](const std::string& name, const CRuntimeClass* cls, CDeviceGeneric& device) {
        expected.erase(cls);
        const auto& names = device.GetPropertyNames();
        const auto& flags = device.GetPropertyFlags();
        for (size_t i = 0; i < names.size(); ++i) {
          EXPECT_TRUE(Documented(sections, cls, names[i]))
              << name << ": property `" << names[i] << "` (" << FlagText(flags[i]) << ") is not in the reference";
        }
        const std::vector<std::string> words = device.GetCommandWords();
        // Every target answers the base's words ("Echo" among them).
        EXPECT_NE(std::find(words.begin(), words.end(), "Echo"), words.end()) << name << ": no command table";
        for (const std::string& command : words) {
          EXPECT_TRUE(Documented(sections, cls, command))
              << name << ": command `" << command << "` is not in the reference";
        }
      });
  // The program's device and application classes: instruments, pseudo
  // devices and every application of the catalogue.
  EXPECT_GE(classes, 25);
  EXPECT_TRUE(expected.empty()) << expected.size() << " classes were not walked";
}

}  // namespace
