// The Velk driver's instrument files, flash loops, firmware information,
// module-string lookup and factory reset against the simulated instrument
// model.
#include <gtest/gtest.h>

#include <filesystem>

#include "Crc16.h"
#include "TestSupport.h"
#include "VelkModelDriver.h"

using travo::sim::SimReply;
using travo::sim::SimRequest;
using travo::sim::SimVelkFiles;

namespace travo::test {
namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
  return bytes;
}

class VelkFilesTest : public VelkModelDriverTest {};

TEST_F(VelkFilesTest, FilesRoundTrip) {
  Connect();
  const std::vector<uint8_t> bytes = Pattern(3000, 1);
  int status = -1;
  ASSERT_EQ(driver->WriteInstrumentFile("DSPFLASH", "a.bin", bytes.data(), static_cast<int>(bytes.size()), status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(driver->CopyInstrumentFile("DSPFLASH", "b.txt", {'h', 'i'}, status), 0);

  std::vector<std::string> names;
  ASSERT_EQ(driver->ListVolumeFiles("DSPFLASH", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.txt"}));
  ASSERT_EQ(driver->ListVolumes(names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"DSPFLASH", "FIRMWARE", "FIRMWARE2"}));

  std::vector<uint8_t> data;
  std::string text;
  ASSERT_EQ(driver->ReadInstrumentFileData("DSPFLASH", "a.bin", data), 0);
  EXPECT_EQ(data, bytes);
  ASSERT_EQ(driver->ReadInstrumentFile("DSPFLASH", "b.txt", text), 0);
  EXPECT_EQ(text, "hi");

  int value = 0, exists = 0;
  ASSERT_EQ(driver->GetInstrumentFileInfo("DSPFLASH", "a.bin", value, exists), 0);
  EXPECT_EQ(value, 3000);
  EXPECT_EQ(exists, 1);
  uint16_t checksum = 0;
  ASSERT_EQ(driver->GetInstrumentFileChecksum("DSPFLASH", "a.bin", checksum), 0);
  EXPECT_EQ(checksum, UpdateCRC16(0, bytes.data(), bytes.size()));

  int size = 0, used = 0, free1 = 0, free2 = 0;
  ASSERT_EQ(driver->GetVolumeInfo("DSPFLASH", size, used, free1, free2), 0);
  EXPECT_EQ(used, 3002);
  EXPECT_EQ(free1, size - 3002);

  // A missing file: 514, and it does not exist.
  ASSERT_EQ(driver->DeleteInstrumentFile("DSPFLASH", "a.bin"), 0);
  EXPECT_EQ(driver->DeleteInstrumentFile("DSPFLASH", "a.bin"), 514);
  EXPECT_EQ(driver->GetInstrumentFileInfo("DSPFLASH", "a.bin", value, exists), 514);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(driver->ReadInstrumentFileData("DSPFLASH", "a.bin", data), 514);
  ASSERT_EQ(driver->FormatVolume("DSPFLASH"), 0);
  EXPECT_TRUE(model->Files().Files("DSPFLASH").empty());
}

TEST_F(VelkFilesTest, ListReplies) {
  Connect();
  std::vector<std::string> names{"stale"};
  struct Case {
    std::vector<uint8_t> reply;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, {}},  // nothing at all
      {{'A', 0, 'B', 0}, {"A", "B"}},
      {{'A', 0, 'B', 'C'}, {"A", "B"}},  // the last byte ends the last name
      {{'A', 0, 0, 'B', 0, 0}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    instrument->SetHandler(1, 3, 0, [reply = c.reply](const SimRequest&) { return SimReply::Data(reply); });
    EXPECT_EQ(driver->ListVolumes(names), 0);
    EXPECT_EQ(names, c.names);
  }
}

// Long requests raise the channel timeout for their duration and restore it.
TEST_F(VelkFilesTest, LongRequestsRaiseTheTimeout) {
  Connect();
  ASSERT_EQ(LinkTimeout(), kTimeoutMs);
  const std::vector<uint8_t> big(1000000, 0x5A);
  int status = 0;
  WatchTimeout(1, 5);
  ASSERT_EQ(driver->WriteInstrumentFile("DSPFLASH", "big.bin", big.data(), static_cast<int>(big.size()), status), 0);
  EXPECT_EQ(SeenTimeout(), 40000);
  EXPECT_EQ(LinkTimeout(), kTimeoutMs);
  // A small file keeps the larger present timeout.
  WatchTimeout(1, 5);
  ASSERT_EQ(driver->WriteInstrumentFile("DSPFLASH", "small.bin", big.data(), 1000, status), 0);
  EXPECT_EQ(SeenTimeout(), kTimeoutMs);

  WatchTimeout(0, 19);
  ASSERT_EQ(driver->SendFileChecksum("DSPFLASH", "big.bin", big.data(), 10, 0x1234), 0);
  EXPECT_EQ(SeenTimeout(), 30000);
  WatchTimeout(1, 13);
  ASSERT_EQ(driver->FlashCommit(), 0);
  EXPECT_EQ(SeenTimeout(), 16000);
  EXPECT_EQ(LinkTimeout(), kTimeoutMs);
}

TEST_F(VelkFilesTest, LocalFileChecksum) {
  Connect();
  TempDir dir;
  WriteText(dir.File("image.bin"), "123456789");
  ASSERT_EQ(driver->SendLocalFileChecksum("FIRMWARE", "image.bin", dir.File("image.bin")), 0);
  auto sent = model->Files().ChecksumsSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].checksum, 0x31C3);
  EXPECT_EQ(sent[0].volume, "FIRMWARE");
  EXPECT_EQ(sent[0].file, "image.bin");
  EXPECT_NE(driver->SendLocalFileChecksum("FIRMWARE", "image.bin", dir.File("missing.bin")), 0);
  EXPECT_EQ(model->Files().ChecksumsSent().size(), 1u);
}

class VelkFlashTest : public VelkModelDriverTest {
 protected:
  static void Progress(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }
  std::vector<std::string> progress;
};

TEST_F(VelkFlashTest, ProgramInBlocksOfSixtyFourKiB) {
  Connect();
  const std::vector<uint8_t> image = Pattern(65537, 3);
  ASSERT_EQ(driver->ProgramFlash(image.data(), image.size(), 0x1000, &Progress, &progress), 0);
  EXPECT_EQ(progress, (std::vector<std::string>{".", ".", "flashing..."}));
  auto writes = model->Files().FlashWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0x1000u);
  EXPECT_EQ(writes[0].length, 65536u);
  EXPECT_EQ(writes[1].address, 0x11000u);
  EXPECT_EQ(writes[1].length, 1u);
  EXPECT_TRUE(writes[0].checked && writes[1].checked);
  EXPECT_EQ(model->Files().Commits(), 2);
  EXPECT_EQ(model->Files().Flash(0x1000, 65537), image);

  progress.clear();
  EXPECT_EQ(driver->VerifyFlash(image.data(), image.size(), 0x1000, &Progress, &progress), 0);
  EXPECT_EQ(progress, (std::vector<std::string>{".", "."}));
}

// An instrument whose first commit fails takes unchecked blocks and no final
// commit.
TEST_F(VelkFlashTest, AFailedFirstCommitWritesUnchecked) {
  Connect();
  model->Files().FailCommits(1);
  const std::vector<uint8_t> image = Pattern(65537, 4);
  ASSERT_EQ(driver->ProgramFlash(image.data(), image.size(), 0, &Progress, &progress), 0);
  EXPECT_EQ(progress, (std::vector<std::string>{".", "."}));
  auto writes = model->Files().FlashWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_FALSE(writes[0].checked || writes[1].checked);
  EXPECT_EQ(model->Files().Commits(), 1);
  EXPECT_EQ(model->Files().Flash(0, 65537), image);
}

TEST_F(VelkFlashTest, VerifyStopsAtTheFirstDifference) {
  Connect();
  const std::vector<uint8_t> image = Pattern(3 * 65536, 5);
  model->Files().SetFlash(0, image);
  std::vector<uint8_t> other = image;
  other[65536 + 7] ^= 1;
  EXPECT_EQ(driver->VerifyFlash(other.data(), other.size(), 0, &Progress, &progress), 17);
  EXPECT_EQ(progress, (std::vector<std::string>{"."}));
  size_t reads = 0;
  for (const auto& request : instrument->Requests()) reads += request.typeCode == 1 && request.command == 0;
  EXPECT_EQ(reads, 2u);
}

// A flash read copies no more than the instrument sent; a short reply is an
// error, for the loop as for the single read.
TEST_F(VelkFlashTest, ShortFlashReads) {
  Connect();
  const std::vector<uint8_t> image = Pattern(100, 6);
  model->Files().SetFlash(0, image);
  model->Files().ShortenFlashReads(1, 40);
  std::vector<uint8_t> buffer(100, 0xEE);
  EXPECT_EQ(driver->FlashReadBlock(0, 0, 100, buffer.data()), 10);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 60, buffer.begin()));
  EXPECT_EQ(std::count(buffer.begin() + 60, buffer.end(), 0xEE), 40);

  model->Files().ShortenFlashReads(1, 1);
  EXPECT_EQ(driver->VerifyFlash(image.data(), image.size(), 0, &Progress, &progress), 10);
  EXPECT_EQ(driver->VerifyFlash(image.data(), image.size(), 0, &Progress, &progress), 0);
}

class VelkInfoIniTest : public VelkModelDriverTest {
 protected:
  VelkInfoIniTest() : m_home("TRAVO_HOME", home.Path().string()) {
    std::filesystem::create_directories(home.Path() / "firmware");
  }
  void SetUp() override {
    VelkModelDriverTest::SetUp();
    model->SetIdentityKey("HWCLS", "Polarimeter");
    model->SetIdentityKey("MDL", "KX-2");
    model->SetIdentityKey("SWREV", "2.0");
  }
  // "Info.ini" is written in other case, as on a case-blind file system.
  void WriteInfo(const std::string& text) { WriteText((home.Path() / "firmware" / "INFO.INI").string(), text); }
  int Read(std::string& file) {
    std::string folder;
    int r = driver->ReadInfoIni(file, folder);
    EXPECT_EQ(folder, (home.Path() / "firmware").string());
    return r;
  }

  TempDir home;

 private:
  ScopedEnv m_home;
};

TEST_F(VelkInfoIniTest, NamesAnotherFirmwareOfTheInstrument) {
  Connect();
  const std::string folder = (home.Path() / "firmware").string();
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::string file;
  };
  const Case cases[] = {
      {"newer", "KX-2\r\nPolarimeter\r\n2.1\r\nkx2_21.bin\r\n", 1, folder + "/kx2_21.bin"},
      {"same", "KX-2\nPolarimeter\n2.000\nkx2_20.bin\n", 0, ""},
      {"either model", "KX-1:KX-2\n\nPolarimeter\n\n1.9\nold.bin", 1, folder + "/old.bin"},
      {"other class", "KX-2\nController\n2.1\nc.bin\n", 0, ""},
      {"second group", "KX-9\nPolarimeter\n3\nx.bin\nKX-2\nPolarimeter\n2.2\ny.bin\n", 1, folder + "/y.bin"},
      {"incomplete group", "KX-9\nPolarimeter\n3\nx.bin\nKX-2\nPolarimeter\n2.2\n", 0, ""},
      {"not a number", "KX-2\nPolarimeter\nnew\nz.bin\n", 1, folder + "/z.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInfo(c.text);
    std::string file = "stale";
    EXPECT_EQ(Read(file), c.result);
    if (c.result == 1) {
      EXPECT_EQ(file, c.file);
    }
  }
}

TEST_F(VelkInfoIniTest, FilesThatAreNotReadGiveNoUpdate) {
  Connect();
  std::string file;
  EXPECT_EQ(Read(file), 0);  // no file
  // More than 1 MiB is no "Info.ini": it is not read at all.
  std::string text = "KX-2\nPolarimeter\n2.1\nkx2_21.bin\n";
  WriteInfo(text + std::string((1u << 20) - text.size() + 1, '\n'));
  EXPECT_EQ(Read(file), 0);
  WriteInfo(text + std::string((1u << 20) - text.size(), '\n'));
  EXPECT_EQ(Read(file), 1);
}

TEST_F(VelkFilesTest, ModuleStringValues) {
  model->Files().PutFile("DSPFLASH", "ModuleString.xml",
                         "<Modules><Module Name=\"PM\"><Property Name=\"Gain\" Value=\"1\"/>"
                         "<Property Name=\"Gain\" Value=\"2\"/></Module>"
                         "<Module Name=\"PM\"><Property Name=\"Gain\" Value=\"3\"/></Module>"
                         "<Other Name=\"PM\"><Property Name=\"Gain\" Value=\"4\"/></Other></Modules>");
  Connect();
  ASSERT_FALSE(driver->GetModuleStringFile().empty());
  struct Case {
    const char* root;
    const char* tag;
    const char* name;
    const char* property;
    int index;
    const char* value;
  };
  const Case cases[] = {
      {"Modules", "Module", "PM", "Gain", 0, "2"},  // the last matching property wins
      {"Modules", "Module", "PM", "Gain", 1, "3"},
      {"Modules", "Module", "PM", "Gain", -1, "3"},  // any index: the last module
      {"Modules", "Other", "PM", "Gain", 0, "4"},
      {"Modules", "Module", "PM", "Loss", 0, ""},
      {"Modules", "Module", "PM", "Gain", 2, ""},
      {"Missing", "Module", "PM", "Gain", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.root << "/" << c.tag << "/" << c.index << "/" << c.property);
    std::string value = "stale";
    EXPECT_EQ(driver->GetXmlValue(value, c.root, c.tag, c.name, c.property, c.index), c.value);
    EXPECT_EQ(value, c.value);
  }
  std::string value;
  EXPECT_EQ(
      CVelkDriverGeneric::ReadXmlValue(value, "/nonexistent/ModuleString.xml", "Modules", "Module", "PM", "Gain", 0),
      "");
  const auto lines = m_log.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "Could not load XML file");
}

class VelkResetTest : public VelkModelDriverTest {};

TEST_F(VelkResetTest, ResetCopiesTheFactoryInformationAndDropsTheStabilisation) {
  Connect();
  struct Case {
    const char* name;
    bool polMetInfo, stabConfig;
    int32_t copyStatus;
    int quiet;
    int answer;  // to the question, when not quiet
    int result;
    bool stabLeft;
    std::vector<std::string> boxes;
  };
  const std::string failed = "Could not reset settings\r";
  const std::vector<Case> cases = {
      {"full", true, true, 0, 0, IDYES, 0, false, {"Reset instrument to factory settings?", "Reset successful."}},
      {"quiet", true, true, 0, 1, 0, 0, false, {}},
      {"no PolMetInfo", false, true, 0, 1, 0, 0, false, {}},
      {"no StabConfig", true, false, 0, 1, 0, 0, false, {}},
      {"declined", true, true, 0, 0, IDNO, 87, true, {"Reset instrument to factory settings?"}},
      {"cancelled", true, true, 0, 0, IDCANCEL, 87, true, {"Reset instrument to factory settings?"}},
      {"refused copy", true, true, 3, 1, 0, 512, true, {failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->Files().RemoveFile("FIRMWARE", "PolMetInfo.bin");
    model->Files().RemoveFile("DSPFLASH", "PolMetInfo.bin");
    model->Files().RemoveFile("DSPFLASH", "StabConfig.bin");
    if (c.polMetInfo) model->Files().PutFile("FIRMWARE", "PolMetInfo.bin", std::vector<uint8_t>{1, 2, 3});
    if (c.stabConfig) model->Files().PutFile("DSPFLASH", "StabConfig.bin", std::vector<uint8_t>{4});
    model->Files().SetWriteStatus("PolMetInfo.bin", c.copyStatus);
    if (!c.quiet) m_prompts.PushMessageBoxResult(c.answer);
    const size_t asked = m_prompts.Requests().size();
    WatchTimeout(1, 7);

    EXPECT_EQ(driver->ResetToFactorySettings(c.quiet), c.result);

    EXPECT_EQ(model->Files().File("DSPFLASH", "StabConfig.bin").has_value(), c.stabLeft && c.stabConfig);
    const bool copied = c.polMetInfo && c.result == 0;
    EXPECT_EQ(model->Files().File("DSPFLASH", "PolMetInfo.bin").has_value(), copied);
    if (c.result == 0 || c.result == 512) {
      EXPECT_EQ(LinkTimeout(), kTimeoutMs);
    }
    if (c.result == 0) {
      EXPECT_EQ(SeenTimeout(), 32000);
    }
    std::vector<std::string> boxes;
    const auto requests = m_prompts.Requests();
    for (size_t i = asked; i < requests.size(); ++i) boxes.push_back(requests[i].text);
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].rfind(c.boxes[i], 0), 0u) << boxes[i];
  }
}

}  // namespace
}  // namespace travo::test
