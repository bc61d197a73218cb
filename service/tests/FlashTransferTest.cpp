// The flash transfers on an in-memory volume and a scratch folder: overwrite
// questions and "Yes, All!", the name limit, which side a compare walks and
// its verdicts, failed reads that must never reach the PC, unsafe instrument
// names, deletes and the progress figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "FlashTransfer.h"
#include "TestSupport.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class MemoryVolume : public IInstrumentFileSystem {
 public:
  bool IsConnected() override { return true; }
  int ListVolumes(std::vector<std::string>& names) override {
    names = {"DSPFLASH"};
    return 0;
  }
  int ListFiles(const std::string&, std::vector<std::string>& names) override {
    names.clear();
    for (const auto& [name, data] : files) names.push_back(name);
    return 0;
  }
  int GetVolumeInfo(const std::string&, std::array<int, 4>& info) override {
    info = {1000, 10, 20, 30};
    return 0;
  }
  int ReadFile(const std::string& volume, const std::string& name, std::vector<uint8_t>& data) override {
    volumesUsed.insert(volume);
    if (failRead.count(name)) return 514;
    auto it = files.find(name);
    if (it == files.end()) return 514;
    data = it->second;
    return 0;
  }
  int WriteFile(const std::string& volume, const std::string& name, const std::vector<uint8_t>& data) override {
    volumesUsed.insert(volume);
    if (failWrite.count(name)) return failWrite[name];
    files[name] = data;
    written.push_back(name);
    return 0;
  }
  int DeleteFile(const std::string& volume, const std::string& name) override {
    volumesUsed.insert(volume);
    deleteOrder.push_back(name);
    if (failDelete.count(name)) return 7;
    return files.erase(name) ? 0 : 514;
  }
  int GetFileSize(const std::string&, const std::string& name, int& size) override {
    size = files.count(name) ? static_cast<int>(files[name].size()) : 0;
    return 0;
  }
  int GetFileChecksum(const std::string&, const std::string&, uint16_t& checksum) override {
    checksum = 0xBEEF;
    return 0;
  }
  int FormatVolume(const std::string& volume) override {
    volumesUsed.insert(volume);
    files.clear();
    return 0;
  }
  int Reboot() override { return 0; }

  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> failRead;
  std::map<std::string, int> failWrite;
  std::set<std::string> failDelete;
  std::vector<std::string> written;
  std::vector<std::string> deleteOrder;
  std::set<std::string> volumesUsed;
};

class RecordingView : public IFlashView {
 public:
  int Confirm(const std::string& text) override {
    confirms.push_back(text);
    if (answers.empty()) return 2;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return yes;
  }
  void Warning(const std::string& text) override { warnings.push_back(text); }
  void Information(const std::string& text) override { infos.push_back(text); }
  void DriverError(const std::string& title, int code) override { errors.push_back({title, code}); }
  void ProgressOpen() override { ++opened; }
  void ProgressText(const std::string& text) override { texts.push_back(text); }
  void ProgressPercent(int percent) override { percents.push_back(percent); }
  void ProgressClose() override { ++closed; }

  std::vector<int> answers;
  bool yes = true;
  std::vector<std::string> confirms, questions, warnings, infos, texts;
  std::vector<std::pair<std::string, int>> errors;
  std::vector<int> percents;
  int opened = 0, closed = 0;
};

class FlashTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { transfer.SetVolume("DSPFLASH"); }
  void PutPc(const std::string& name, const std::string& content) {
    std::ofstream(dir.File(name), std::ios::binary) << content;
  }
  std::string PcText(const std::string& name) {
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_TRUE(pc.Read(name, data, error)) << name << ": " << error;
    return {data.begin(), data.end()};
  }

  TempDir dir;
  MemoryVolume volume;
  LocalPcFolder pc{dir.Path().string()};
  RecordingView view;
  FlashTransfer transfer{volume, pc, view};
};

TEST(FlashNames, SafePcNames) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"ModuleString.txt", true},
      {"a..b", true},
      {".hidden", true},
      {"x y", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\x1f", false},
      {"a\x7f", false},
      {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
      {"\xc3\xa4.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafePcFileName(c.name), c.safe) << c.name;
}

TEST(FlashNames, PercentStaysInRange) {
  const int cases[][3] = {{0, 3, 0},   {1, 3, 33}, {2, 3, 66}, {3, 3, 100},
                          {5, 3, 100}, {1, 0, 0},  {-1, 3, 0}, {2000000, 2100000, 95}};
  for (const auto& c : cases) EXPECT_EQ(TransferPercent(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST_F(FlashTransferTest, UploadTakesNamesUpTo31Characters) {
  const std::string ok(31, 'a'), tooLong(32, 'b');
  PutPc(ok, "first");
  PutPc(tooLong, "second");
  EXPECT_EQ(transfer.Upload({ok, tooLong, "never"}, {}), -2);
  EXPECT_EQ(volume.written, std::vector<std::string>{ok});
  EXPECT_EQ(volume.files[ok], Bytes("first"));
  EXPECT_EQ(view.warnings, std::vector<std::string>{FlashTransfer::kNameTooLong});
  EXPECT_EQ(std::string(FlashTransfer::kNameTooLong).find('\n'), std::string::npos);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.opened, view.closed);
}

TEST_F(FlashTransferTest, UploadOverwriteAnswers) {
  for (const char* name : {"a", "b", "c"}) {
    PutPc(name, std::string("new ") + name);
    volume.files[name] = Bytes("old");
  }
  const std::vector<std::string> all{"a", "b", "c"};
  const struct {
    std::vector<int> answers;
    std::vector<std::string> written;
    size_t asked;
  } cases[] = {
      {{FlashTransfer::kConfirmYesAll}, {"a", "b", "c"}, 1},
      {{FlashTransfer::kConfirmOk, FlashTransfer::kConfirmCancel}, {"a"}, 2},
      {{FlashTransfer::kConfirmOk, FlashTransfer::kConfirmOk, FlashTransfer::kConfirmOk}, {"a", "b", "c"}, 3},
      {{FlashTransfer::kConfirmCancel}, {}, 1},
  };
  for (const auto& c : cases) {
    volume.written.clear();
    view.confirms.clear();
    view.answers = c.answers;
    EXPECT_EQ(transfer.Upload(all, all), 0);
    EXPECT_EQ(volume.written, c.written);
    EXPECT_EQ(view.confirms.size(), c.asked);
    if (!view.confirms.empty()) {
      EXPECT_EQ(view.confirms[0], FlashTransfer::kOverwriteQuestion);
    }
  }
}

TEST_F(FlashTransferTest, FailedUploadEndsTheRunWithItsCode) {
  for (const char* name : {"a", "b", "c"}) PutPc(name, name);
  volume.failWrite["b"] = 33;
  EXPECT_EQ(transfer.Upload({"a", "b", "c"}, {}), 33);
  EXPECT_EQ(volume.written, std::vector<std::string>{"a"});
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], std::make_pair(std::string(FlashTransfer::kUploadFailedTitle), 33));
  // A PC file that cannot be read is not uploaded as an empty file.
  EXPECT_EQ(transfer.Upload({"missing", "c"}, {}), -1);
  EXPECT_FALSE(volume.files.count("missing"));
  EXPECT_FALSE(volume.files.count("c"));
}

TEST_F(FlashTransferTest, DownloadOverwriteAnswers) {
  for (const char* name : {"a", "b", "c"}) {
    volume.files[name] = Bytes(std::string("flash ") + name);
    PutPc(name, "pc");
  }
  view.answers = {FlashTransfer::kConfirmOk, FlashTransfer::kConfirmCancel};
  EXPECT_EQ(transfer.Download({"a", "b", "c"}), 1);
  EXPECT_EQ(PcText("a"), "flash a");
  EXPECT_EQ(PcText("b"), "pc");
  EXPECT_EQ(PcText("c"), "pc");

  view.confirms.clear();
  view.answers = {FlashTransfer::kConfirmYesAll};
  EXPECT_EQ(transfer.Download({"b", "c"}), 2);
  EXPECT_EQ(view.confirms.size(), 1u);
  EXPECT_EQ(PcText("b"), "flash b");
  EXPECT_EQ(PcText("c"), "flash c");
  // "Yes, All!" holds for one run only.
  view.confirms.clear();
  view.answers = {FlashTransfer::kConfirmCancel};
  EXPECT_EQ(transfer.Download({"a"}), 0);
  EXPECT_EQ(view.confirms.size(), 1u);
}

TEST_F(FlashTransferTest, FailedReadNeverTouchesThePcFile) {
  volume.files["a"] = Bytes("flash a");
  volume.files["b"] = Bytes("flash b");
  volume.failRead.insert("a");
  PutPc("a", std::string("keep\0me", 7));
  view.answers = {FlashTransfer::kConfirmYesAll};
  EXPECT_EQ(transfer.Download({"a", "b", "gone"}), 1);
  EXPECT_EQ(PcText("a"), std::string("keep\0me", 7));
  EXPECT_EQ(PcText("b"), "flash b");
  EXPECT_FALSE(fs::exists(dir.File("gone")));
  EXPECT_EQ(view.errors.size(), 2u);
  // No temporary file is left beside them.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"a", "b"}));
}

TEST_F(FlashTransferTest, UnsafeInstrumentNamesAreRefused) {
  const fs::path inner = dir.Path() / "inner";
  fs::create_directory(inner);
  LocalPcFolder innerFolder(inner.string());
  FlashTransfer innerTransfer(volume, innerFolder, view);
  innerTransfer.SetVolume("DSPFLASH");
  const std::vector<std::string> evil{"../x", "..", "a/b", std::string("n\0l", 3), "c\r"};
  for (const std::string& name : evil) volume.files[name] = Bytes("evil");
  volume.files["fine"] = Bytes("ok");
  EXPECT_EQ(innerTransfer.Download({"../x", "..", "a/b", std::string("n\0l", 3), "c\r", "fine"}), 1);
  EXPECT_EQ(view.warnings.size(), 5u);
  EXPECT_FALSE(fs::exists(dir.Path() / "x"));
  std::vector<std::string> names = innerFolder.List();
  EXPECT_EQ(names, std::vector<std::string>{"fine"});
  // A compare never reads outside the folder either.
  PutPc("x", "evil");
  view.warnings.clear();
  EXPECT_EQ(innerTransfer.Compare({}, {"../x"}), FlashTransfer::Verdict::different);
  EXPECT_EQ(view.warnings, std::vector<std::string>{"file \"../x\" not found"});
}

TEST_F(FlashTransferTest, CompareWalksTheLargerSelection) {
  for (const char* name : {"p1", "p2", "p3", "i1", "i2", "i3"}) {
    volume.files[name] = Bytes(name);
    PutPc(name, name);
  }
  // Two PC, three instrument: the instrument names are walked.
  volume.failRead.insert("p1");
  EXPECT_EQ(transfer.Compare({"p1", "p2"}, {"i1", "i2", "i3"}), FlashTransfer::Verdict::identical);
  EXPECT_EQ(view.infos, std::vector<std::string>{FlashTransfer::kAllIdentical});
  EXPECT_EQ(view.percents, (std::vector<int>{0, 33, 66}));
  // Three PC, two instrument: the PC names are walked (p1 fails to read).
  view.infos.clear();
  EXPECT_EQ(transfer.Compare({"p1", "p2", "p3"}, {"i1", "i2"}), FlashTransfer::Verdict::different);
  EXPECT_EQ(transfer.Errors(), 1);
  EXPECT_EQ(view.warnings, std::vector<std::string>{"file \"p1\" not found on flash!"});
  EXPECT_EQ(view.infos, std::vector<std::string>{"Attention! There are 1 errors"});
  for (int percent : view.percents) EXPECT_LE(percent, 100);
}

TEST_F(FlashTransferTest, CompareVerdictsOfOnePair) {
  volume.files["same"] = Bytes("abcdef");
  PutPc("same", "abcdef");
  volume.files["diff"] = Bytes("abcdef");
  PutPc("diff", "abcdeF");
  volume.files["short"] = Bytes("abc");
  PutPc("short", "abcd");
  volume.files["unread"] = Bytes("x");
  volume.failRead.insert("unread");
  PutPc("unread", "x");
  const struct {
    std::vector<std::string> pc, instrument;
    FlashTransfer::Verdict verdict;
    std::string warning;
  } cases[] = {
      {{"same"}, {}, FlashTransfer::Verdict::identical, FlashTransfer::kFilesIdentical},
      {{}, {"same"}, FlashTransfer::Verdict::identical, FlashTransfer::kFilesIdentical},
      {{"diff"}, {"diff"}, FlashTransfer::Verdict::different, FlashTransfer::kFilesNotIdentical},
      {{"short"}, {}, FlashTransfer::Verdict::different, FlashTransfer::kFilesNotIdentical},
      {{"unread"}, {}, FlashTransfer::Verdict::different, "file \"unread\" not found on flash!"},
      {{}, {"nopc"}, FlashTransfer::Verdict::different, "file \"nopc\" not found on flash!"},
      {{}, {}, FlashTransfer::Verdict::nothing, ""},
  };
  for (const auto& c : cases) {
    view.warnings.clear();
    EXPECT_EQ(transfer.Compare(c.pc, c.instrument), c.verdict) << c.warning;
    EXPECT_EQ(view.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

TEST_F(FlashTransferTest, DeleteRunsLastToFirstAndReportsFailures) {
  for (const char* name : {"a", "b", "c", "d"}) volume.files[name] = Bytes(name);
  volume.failDelete.insert("c");
  view.answers = {FlashTransfer::kConfirmOk, FlashTransfer::kConfirmYesAll};
  EXPECT_EQ(transfer.Delete({"a", "b", "c", "d"}), 3);
  EXPECT_EQ(volume.deleteOrder, (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(view.confirms,
            (std::vector<std::string>{"Do you really want to delete d ?", "Do you really want to delete c ?"}));
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].second, 7);
  EXPECT_EQ(view.percents, (std::vector<int>{0, 25, 50, 75}));

  volume.deleteOrder.clear();
  view.answers = {FlashTransfer::kConfirmCancel};
  EXPECT_EQ(transfer.Delete({"c"}), 0);
  EXPECT_TRUE(volume.deleteOrder.empty());
}

TEST_F(FlashTransferTest, WithoutVolumeNothingReachesTheInstrument) {
  transfer.SetVolume("");
  volume.files["a"] = Bytes("a");
  PutPc("a", "a");
  EXPECT_EQ(transfer.Download({"a"}), 0);
  EXPECT_EQ(transfer.Upload({"a"}, {}), -3);
  EXPECT_EQ(transfer.Delete({"a"}), 0);
  EXPECT_EQ(transfer.Format(), -1);
  EXPECT_EQ(transfer.Compare({"a"}, {}), FlashTransfer::Verdict::different);
  EXPECT_TRUE(volume.volumesUsed.empty());
  EXPECT_TRUE(view.confirms.empty());
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.warnings.size(), 5u);
}

TEST_F(FlashTransferTest, FormatAsksFirst) {
  volume.files["a"] = Bytes("a");
  view.yes = false;
  EXPECT_EQ(transfer.Format(), -1);
  EXPECT_EQ(volume.files.size(), 1u);
  view.yes = true;
  EXPECT_EQ(transfer.Format(), 0);
  EXPECT_TRUE(volume.files.empty());
  EXPECT_EQ(view.questions, std::vector<std::string>(2, "Do you really want to format volume DSPFLASH ?"));
  EXPECT_EQ(view.errors, (std::vector<std::pair<std::string, int>>{{FlashTransfer::kFormatTitle, 0}}));
}

}  // namespace
}  // namespace travo::test
