// Which document template opens a file: the four templates over file heads
// written by doc_type_fixtures.py (Python struct, independent of our
// reader), the document-type reader, and an open file reported as open
// before its extension counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StoredDoc.h"
#include "TestSupport.h"
#include "TvbDocTemplate.h"

namespace {

const std::filesystem::path& Fixtures() {
  static travo::test::TempDir dir;
  static const bool made = [] {
    const std::string command =
        "/usr/bin/python3 '" + std::string(TRAVO_DOC_TYPE_FIXTURES) + "' '" + dir.Path().string() + "'";
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made) << "fixture script failed";
  return dir.Path();
}

std::string Fixture(const std::string& name) { return (Fixtures() / name).string(); }

// The templates as the application registers them.
std::vector<std::unique_ptr<CTvbDocTemplate>> Templates() {
  std::vector<std::unique_ptr<CTvbDocTemplate>> templates;
  templates.push_back(std::make_unique<CTvbDocTemplate>(129, "CStoredDoc", "CChildFrame", "CViewPoincare", 2));
  templates.push_back(std::make_unique<CTvbDocTemplate>(130, "CStoredDoc", "CChildFrame", "CViewGraph", 3));
  templates.push_back(std::make_unique<CTvbDocTemplate>(129, "CTrevanorDoc", "CChildFrame", "CViewPoincare", 2));
  templates.push_back(std::make_unique<CTvbDocTemplate>(129, "CTrevanorDoc", "CChildFrame", "CViewGraph", 3));
  return templates;
}

// The framework's rule: the first template with the highest confidence.
int Winner(const std::vector<std::unique_ptr<CTvbDocTemplate>>& templates, const std::string& path,
           CTvbDocTemplate::Confidence* confidence = nullptr) {
  int best = -1;
  CTvbDocTemplate::Confidence bestConfidence = CTvbDocTemplate::noAttempt;
  for (size_t i = 0; i < templates.size(); ++i) {
    CObject* document = nullptr;
    const auto c = templates[i]->MatchDocType(path, document);
    if (c > bestConfidence) {
      bestConfidence = c;
      best = static_cast<int>(i);
    }
  }
  if (confidence) *confidence = bestConfidence;
  return best;
}

TEST(DocTemplateTest, PicksTheTemplateByTypeAndExtension) {
  struct Case {
    const char* file;
    int position;
    CTvbDocTemplate::Confidence confidence;
  };
  const Case cases[] = {
      {"type2.tvb", 0, CTvbDocTemplate::yesAttemptNative},
      {"type3.tvb", 1, CTvbDocTemplate::yesAttemptNative},
      {"Upper.TVB", 1, CTvbDocTemplate::yesAttemptNative},
      {"Mixed.Tvb", 0, CTvbDocTemplate::yesAttemptNative},
      // Whatever fits no template goes to the first, whose reader decides.
      {"type7.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"negative.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"wrong_tag.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"little_endian.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"empty.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"tag_only.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"tag_and_half.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      {"missing.tvb", 0, CTvbDocTemplate::yesAttemptForeign},
      // Result files are native everywhere, whatever they hold.
      {"x.PMR", 0, CTvbDocTemplate::yesAttemptNative},
      {"y.Cd", 0, CTvbDocTemplate::yesAttemptNative},
      {"z.pmr", 0, CTvbDocTemplate::yesAttemptNative},
      // Other files by the filter extension: ".asc" is the chart's.
      {"w.asc", 1, CTvbDocTemplate::yesAttemptNative},
      {"v.ASC", 1, CTvbDocTemplate::yesAttemptNative},
      {"u.txt", 0, CTvbDocTemplate::yesAttemptForeign},
      {"noext", 0, CTvbDocTemplate::yesAttemptForeign},
  };
  const auto templates = Templates();
  for (const Case& c : cases) {
    CTvbDocTemplate::Confidence confidence;
    EXPECT_EQ(Winner(templates, Fixture(c.file), &confidence), c.position) << c.file;
    EXPECT_EQ(confidence, c.confidence) << c.file;
  }
  // The live-document templates never win a file, though they match.
  CObject* document = nullptr;
  EXPECT_EQ(templates[3]->MatchDocType(Fixture("type3.tvb"), document), CTvbDocTemplate::yesAttemptNative);
  EXPECT_EQ(templates[2]->MatchDocType(Fixture("type3.tvb"), document), CTvbDocTemplate::yesAttemptForeign);
}

TEST(DocTemplateTest, ReadsTheDocumentTypeOnlyBehindTheTag) {
  struct Case {
    const char* file;
    int32_t type;
  };
  const Case cases[] = {
      {"type2.tvb", 2},      {"type7.tvb", 7},          {"negative.tvb", -2},
      {"wrong_tag.tvb", -1}, {"little_endian.tvb", -1}, {"empty.tvb", -1},
      {"tag_only.tvb", -1},  {"tag_and_half.tvb", -1},  {"missing.tvb", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CTvbDocTemplate::ReadDocumentType(Fixture(c.file)), c.type) << c.file;
  // A folder cannot be read as a file either.
  EXPECT_EQ(CTvbDocTemplate::ReadDocumentType(Fixtures().string()), -1);
}

// A ".tvb" whose bytes the system cannot read (a failing disk; here a link
// to this process's memory file, whose first read gives EIO) has no known
// type: every template answers, none throws, and the stored documents'
// template takes it, whose read tells the error.
TEST(DocTemplateTest, AFileThatCannotBeReadHasNoTypeAndGoesToTheStoredDocument) {
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("unread-" + std::to_string(::getpid()) + ".tvb");
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/proc/self/mem", link);
  EXPECT_EQ(CTvbDocTemplate::ReadDocumentType(link.string()), -1);
  auto templates = Templates();
  CObject* document = nullptr;
  for (const auto& documentTemplate : templates)
    EXPECT_EQ(documentTemplate->MatchDocType(link.string(), document), CTvbDocTemplate::yesAttemptForeign);
  EXPECT_EQ(Winner(templates, link.string()), 0);
  std::filesystem::remove(link);
}

TEST(DocTemplateTest, AnOpenFileIsReportedOpenBeforeItsExtensionCounts) {
  auto templates = Templates();
  CStoredDoc open;
  open.SetPathName(Fixture("x.PMR"), false);
  templates[1]->AddDocument(&open);

  // Spelled another way, it is still the same file.
  const std::string other = (Fixtures() / "." / "x.PMR").string();
  CObject* document = nullptr;
  EXPECT_EQ(templates[1]->MatchDocType(other, document), CTvbDocTemplate::yesAlreadyOpen);
  EXPECT_EQ(document, &open);
  EXPECT_EQ(Winner(templates, other), 1);
  // Another template does not hold it.
  EXPECT_EQ(templates[0]->MatchDocType(other, document), CTvbDocTemplate::yesAttemptNative);
  EXPECT_EQ(document, nullptr);

  EXPECT_TRUE(templates[1]->RemoveDocument(&open));
  EXPECT_FALSE(templates[1]->RemoveDocument(&open));
  EXPECT_EQ(Winner(templates, other), 0);
}

TEST(DocTemplateTest, DocumentStringsOfBothResources) {
  const auto templates = Templates();
  EXPECT_EQ(templates[0]->GetDocString(4), ".tvb");
  EXPECT_EQ(templates[1]->GetDocString(4), ".asc");
  EXPECT_EQ(templates[1]->GetDocString(6), "Trevanor.Document2");
  EXPECT_EQ(templates[0]->GetDocString(7), "");
  EXPECT_EQ(CTvbDocTemplate(131, "CStoredDoc", "", "", 0).GetDocString(4), "");
}

}  // namespace
