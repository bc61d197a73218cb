// The global remote device: the datagram relay against a simulated USB
// instrument through the real driver library, status and settings, the group
// menus, and the gallery's Close All and Save All.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "DeviceGallery.h"
#include "DeviceRemoteCatcherGlobal.h"
#include "DeviceTestSupport.h"
#include "FileUtils.h"
#include "MeasurementSOP.h"
#include "NamedLock.h"
#include "RelayHex.h"
#include "SimEzUsb.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "VelkChannel.h"
#include "VelkDriverDll.h"
#include "services/AppDocuments.h"
#include "services/AppGallery.h"
#include "services/AppProfile.h"
#include "usb/UsbLayer.h"

namespace {

using travo::test::DeviceTest;

class DeviceGlobalTest : public DeviceTest {
 protected:
  DeviceGlobalTest() {
    travo::usb::SetUsbLayer(&m_usb);
    m_instrument = m_usb.Attach(0, 0x1003, "ABC123").instrument.get();
  }
  ~DeviceGlobalTest() override {
    for (int channel = 0; channel < travo::link::Channels().Count(); ++channel) VelkAPI_Close(channel);
    travo::usb::SetUsbLayer(nullptr);
  }

  int Run(const std::string& command, std::string& reply) {
    return m_global.ExecuteCommand(command, nullptr, 0, reply);
  }
  std::string Reply(const std::string& command) {
    std::string reply;
    EXPECT_EQ(Run(command, reply), 0) << command;
    return reply;
  }
  // A channel of the instrument, bound and opened as the relay peer does it.
  std::string OpenChannel() {
    const std::string channel = Reply("VelkAPI_SetDescriptor USB::ABC123,2000");
    EXPECT_EQ(Reply("VelkAPI_Open " + channel), "0");
    m_instrument->ClearReceived();
    return channel;
  }
  static bool TransportLockFree() {
    travo::NamedLock probe("VelkTamsel.dll");
    if (!probe.Lock(0)) return false;
    probe.Unlock();
    return true;
  }
  std::vector<uint8_t> LastRequestData() {
    std::vector<travo::sim::SimRequest> requests = m_instrument->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? std::vector<uint8_t>{} : requests.back().data;
  }

  travo::sim::SimEzUsb m_usb;
  travo::sim::SimInstrument* m_instrument = nullptr;
  travo::RecordingAppGallery m_gallery;
  travo::ScopedAppGallery m_galleryScope{m_gallery};
  CDeviceRemoteCatcherGlobal m_global;
};

TEST(RelayHex, EncodesUpperCaseAndDecodesPairsWithZeroFill) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x10, 0x0A, 0x1B};
  EXPECT_EQ(travo::relay::EncodeHex(bytes, sizeof bytes), "00AB100A1B");
  EXPECT_EQ(travo::relay::EncodeHex(nullptr, 4), "");
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", {}},
      {"0a1B", {0x0A, 0x1B}},
      {"abc", {0xAB, 0x00}},
      {"f", {0x00}},
      {"zz7g", {0x00, 0x70}},  // other characters count as 0
      {"FFff", {0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(travo::relay::DecodeHex(c.text), c.bytes) << c.text;
}

TEST_F(DeviceGlobalTest, ConstructedByNameAsTheTargetGlobal) {
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CDeviceRemoteCatcherGlobal"));
  auto* global = DynamicDowncast<CDeviceRemoteCatcherGlobal>(made.get());
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetTargetName(), "Global");
  // Named in lists as every generic device is.
  EXPECT_EQ(global->GetLongName(), "Device:GenericDevice");
  EXPECT_FALSE(global->UsesDriver());
  EXPECT_EQ(global->Activate(), 0);
  EXPECT_NE(CRuntimeClass::FromName("CDeviceGallery"), nullptr);
}

TEST_F(DeviceGlobalTest, SetDescriptorAnswersTheChannelOfTheDescriptor) {
  const std::string channel = Reply("VelkAPI_SetDescriptor USB::ABC123,2000");
  ASSERT_GE(std::stoi(channel), 0);
  char name[VELK_TEXT_CAPACITY] = {};
  char library[VELK_TEXT_CAPACITY] = {};
  char device[VELK_TEXT_CAPACITY] = {};
  int pipe = -1;
  int timeout = 0;
  VelkAPI_GetDeviceConfig(std::stoi(channel), name, library, device, &pipe, &timeout);
  EXPECT_STREQ(name, "Remote");
  EXPECT_STREQ(library, "Tamsel.dll");
  EXPECT_STREQ(device, "USB::ABC123");
  EXPECT_EQ(pipe, 0);
  EXPECT_EQ(timeout, 2000);
  // The same descriptor binds the same channel again.
  EXPECT_EQ(Reply("VelkAPI_SetDescriptor USB::ABC123,3000"), channel);
  EXPECT_EQ(Reply("VelkAPI_Open " + channel), "0");
  EXPECT_EQ(Reply("VelkAPI_SetTimeout " + channel + ",1500"), "0");
  // Library failures are replies, not command failures.
  EXPECT_EQ(Reply("VelkAPI_Open 999"), "10");
}

TEST_F(DeviceGlobalTest, DatagramPayloadsAreDecodedAndRepliesEncoded) {
  const std::string channel = OpenChannel();
  struct Case {
    std::string payload;  // as sent; "-" leaves it out
    std::vector<uint8_t> sent;
    std::string data;  // SendDatagramGet's reply
  } cases[] = {
      {"0a1B", {0x0A, 0x1B}, "0A1B"},
      {"abc", {0xAB, 0x00}, "AB00"},
      {"-", {}, ""},
      {"", {}, ""},  // an empty last argument is none
  };
  for (const Case& c : cases) {
    const std::string command =
        "VelkAPI_SendDatagram " + channel + ",0,2,0,0" + (c.payload == "-" ? "" : "," + c.payload);
    const std::string reply = Reply(command);
    EXPECT_EQ(LastRequestData(), c.sent) << c.payload;
    // Result, reply length and the echo's 8-byte header.
    const int length = static_cast<int>(c.sent.size());
    ASSERT_EQ(reply.substr(0, reply.rfind(',')), "0," + std::to_string(length)) << c.payload;
    EXPECT_EQ(reply.size() - reply.rfind(',') - 1, 16u);
    // Data holds the transport until it is fetched; nothing else does.
    EXPECT_EQ(TransportLockFree(), length == 0) << c.payload;
    EXPECT_EQ(Reply("VelkAPI_SendDatagramGet " + channel), c.data) << c.payload;
    EXPECT_TRUE(TransportLockFree()) << c.payload;
  }
  // The header carries the total length first (8 + 2 data bytes).
  const std::string reply = Reply("VelkAPI_SendDatagram " + channel + ",0,2,0,0,0a1B");
  EXPECT_EQ(reply.substr(reply.rfind(',') + 1, 2), "0A");
  EXPECT_EQ(Reply("VelkAPI_SendDatagramGet " + channel), "0A1B");
}

TEST_F(DeviceGlobalTest, InstrumentErrorsReachTheCallerInTheReply) {
  const std::string channel = OpenChannel();
  m_instrument->SetHandler(0, 9, 3, [](const travo::sim::SimRequest&) { return travo::sim::SimReply::Error(0x1234); });
  const std::string reply = Reply("VelkAPI_SendDatagram " + channel + ",0,9,3,0,01");
  EXPECT_EQ(reply.substr(0, reply.find(',')), std::to_string(0x1234));
  EXPECT_EQ(Reply("VelkAPI_SendDatagramGet " + channel), "");
  EXPECT_TRUE(TransportLockFree());
  // A channel nobody bound.
  EXPECT_EQ(Reply("VelkAPI_SendDatagram 79,0,2,0,0,00"), "10,0,0000000000000000");
  EXPECT_EQ(Reply("VelkAPI_SendDatagramGet 79"), "");
}

TEST_F(DeviceGlobalTest, MissingArgumentsCallNothing) {
  const std::string channel = OpenChannel();
  for (const std::string& command :
       {std::string("VelkAPI_SetDescriptor USB::ABC123"), std::string("VelkAPI_SetDescriptor"),
        std::string("VelkAPI_Open"), "VelkAPI_SetTimeout " + channel, "VelkAPI_SendDatagram " + channel + ",0,2,0",
        "VelkAPI_SendDatagram " + channel + ",,0,2,0", std::string("VelkAPI_SendDatagramGet")}) {
    std::string reply = "untouched";
    EXPECT_EQ(Run(command, reply), CDeviceGeneric::kMissingArgument) << command;
    EXPECT_EQ(reply, "") << command;
  }
  EXPECT_TRUE(m_instrument->Received().empty());
  std::string reply;
  EXPECT_EQ(Run("VelkAPI_Close 0", reply), CDeviceGeneric::kNotHandled);
}

TEST_F(DeviceGlobalTest, OversizedPayloadIsRefusedBeforeAnythingIsSent) {
  const std::string channel = OpenChannel();
  const std::string hex(2 * CDeviceRemoteCatcherGlobal::kMaxRelayPayload + 1, '0');
  std::string reply;
  EXPECT_EQ(Run("VelkAPI_SendDatagram " + channel + ",0,2,0,0," + hex, reply), CDeviceGeneric::kUnknown);
  EXPECT_TRUE(m_instrument->Received().empty());
}

TEST_F(DeviceGlobalTest, StatusAndSettingsAreTheApplications) {
  m_gallery.SetStatus("Measuring", 37.5);
  EXPECT_EQ(Reply("Get StatusProgress"), "37.5");
  EXPECT_EQ(Reply("Get StatusMessage"), "Measuring");
  m_gallery.SetStatus("", 1.0 / 3.0);
  EXPECT_EQ(Reply("Get StatusProgress"), "0.333333333333");
  std::string reply;
  EXPECT_EQ(Run("Set StatusProgress,5", reply), CDeviceGeneric::kUnknown);

  CPropertyList settings;
  settings.SetString("Global/Wavelength", "1550");
  m_gallery.SetSettingsList(&settings);
  EXPECT_EQ(m_global.GetSettings(), &settings);
  EXPECT_EQ(Reply("Get Global/Wavelength"), "1550");
  EXPECT_EQ(Reply("Set Global/Wavelength,1310"), "");
  EXPECT_EQ(settings.GetStringEx("Global/Wavelength"), "1310");
}

TEST_F(DeviceGlobalTest, GroupMenusFollowTheGroupKind) {
  struct Case {
    unsigned kind;
    std::vector<unsigned> ids;
    std::vector<std::string> texts;
  } cases[] = {
      {0x18, {travo::cmd::kDeviceAddToGroup, travo::cmd::kScanForInstruments}, {"Add", "Scan for Instruments"}},
      {0x1C, {travo::cmd::kDeviceAddToGroup, travo::cmd::kScanForInstruments}, {"Add", "Scan for Instruments"}},
      {0x1D, {travo::cmd::kDeviceAddToGroup, travo::cmd::kScanForInstruments}, {"Add", "Scan for Instruments"}},
      {0x1E, {travo::cmd::kDeviceAddToGroup}, {"Add"}},
      {0x1F,
       {travo::cmd::kFileOpen, travo::cmd::kDeviceCloseWindow, travo::cmd::kRestoreGallery},
       {"Open", "Close All", "Restore Gallery"}},
      {0x21,
       {travo::cmd::kHistoryOpen, travo::cmd::kHistoryExplore, travo::cmd::kHistoryRemoveAll},
       {"Open", "Explore", "Remove All"}},
      {0x20, {travo::cmd::kDocumentOpen, travo::cmd::kDocumentExplore}, {"Open", "Explore"}},
      {0x19, {}, {}},
  };
  for (const Case& c : cases) {
    travo::RecordingMenu menu;
    EXPECT_EQ(m_global.ShowContextMenu(menu, c.kind << 16), 1);
    std::vector<unsigned> ids;
    std::vector<std::string> texts;
    for (const auto& item : menu.Items()) {
      ids.push_back(item.id);
      texts.push_back(item.text);
    }
    EXPECT_EQ(ids, c.ids) << c.kind;
    EXPECT_EQ(texts, c.texts) << c.kind;
    for (unsigned id : c.ids) m_global.OnUpdateMenuCommand(id, c.kind << 16, menu);
    m_global.OnUpdateMenuCommand(travo::cmd::kDeviceCloseWindow, c.kind << 16, menu);
    m_global.OnUpdateMenuCommand(travo::cmd::kSaveAll, c.kind << 16, menu);
    // Close All and Save All are the gallery group's (Save All's entry comes
    // from the application's menus); the history groups open on a double
    // click.
    auto enabled = [&menu](unsigned id) {
      for (const auto& item : menu.Items())
        if (item.id == id) return item.enabled;
      return false;
    };
    EXPECT_EQ(enabled(travo::cmd::kDeviceCloseWindow), c.kind == 0x1F) << c.kind;
    EXPECT_EQ(enabled(travo::cmd::kSaveAll), c.kind == 0x1F) << c.kind;
    const unsigned open = c.kind == 0x21 ? 32878u : c.kind == 0x20 ? 32879u : 0u;
    if (open) {
      EXPECT_EQ(menu.GetDefaultItem(), open) << c.kind;
    }
  }
}

// Three open documents in the gallery.
class GlobalGalleryTest : public DeviceGlobalTest {
 protected:
  GlobalGalleryTest() {
    for (int i = 0; i < 3; ++i) {
      auto& doc = m_docs.emplace_back(std::make_unique<CStoredDoc>());
      CMeasurementSOP sop;
      sop.SetRowCount(2);
      doc->Add(sop);
      doc->SetModifiedFlag(false);
      m_devices.push_back(std::make_unique<CDeviceGallery>(doc.get()));
      m_gallery.AddGallery(m_devices.back().get(), doc.get());
      m_gallery.SetDocumentTitle(doc.get(), "doc" + std::to_string(i));
    }
  }
  bool GalleryCommand(unsigned id) {
    return m_global.OnMenuCommand(id, CDeviceRemoteCatcherGlobal::kNodeGallery << 16);
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& request : m_prompts.Requests())
      if (request.kind == travo::PromptKind::MessageBox) texts.push_back(request.text);
    return texts;
  }

  std::vector<std::unique_ptr<CStoredDoc>> m_docs;
  std::vector<std::unique_ptr<CDeviceGallery>> m_devices;
  travo::RecordingAppDocuments m_documents;
  travo::ScopedAppDocuments m_documentsScope{m_documents};
  travo::RecordingAppProfile m_profile;
  travo::ScopedAppProfile m_profileScope{m_profile};
  travo::test::TempDir m_dir;
};

TEST_F(GlobalGalleryTest, SaveAllNumbersTheFilesBeforeTheExtension) {
  const std::string path = m_dir.File("run.tvb");
  m_prompts.PushFilePaths({path});
  EXPECT_TRUE(GalleryCommand(travo::cmd::kSaveAll));
  ASSERT_EQ(m_prompts.Requests().size(), 2u);
  const travo::FileDialogRequest asked = m_prompts.Requests()[0].file;
  EXPECT_FALSE(asked.open);
  EXPECT_EQ(asked.defaultExtension, "tvb");
  EXPECT_EQ(asked.defaultName, CDeviceRemoteCatcherGlobal::DefaultSaveAllPath());
  for (int i = 0; i < 3; ++i) {
    const std::string saved = m_dir.File("run_00" + std::to_string(i) + ".tvb");
    EXPECT_TRUE(FileExists(saved)) << saved;
    EXPECT_EQ(m_docs[static_cast<size_t>(i)]->GetPathName(), saved);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{"All files saved."});
  EXPECT_EQ(m_prompts.Requests()[1].flags & travo::MB_ICONMASK, travo::MB_ICONINFORMATION);
  EXPECT_EQ(m_profile.GetProfileString("Gallery", "SaveAllPath", ""), path);

  // The next Save All offers the path chosen last.
  m_prompts.PushFileCancel();
  EXPECT_TRUE(GalleryCommand(travo::cmd::kSaveAll));
  EXPECT_EQ(m_prompts.Requests()[2].file.defaultName, path);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(GlobalGalleryTest, DefaultPathIsInTheHomeFolder) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(CDeviceRemoteCatcherGlobal::DefaultSaveAllPath(), home + (home.back() == '/' ? "" : "/") + "*.tvb");
}

TEST_F(GlobalGalleryTest, SaveAllWithoutExtensionSavesNothing) {
  // The dialog completes a typed name with ".tvb"; what it gives back
  // without a '.' in the name is a folder.
  std::filesystem::create_directories(m_dir.File("dotted.folder"));
  for (const std::string& path : {m_dir.File("plain") + "/", m_dir.File("dotted.folder") + "/"}) {
    m_prompts.PushFilePaths({path});
    EXPECT_TRUE(GalleryCommand(travo::cmd::kSaveAll));
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.File("dotted.folder")));
  for (const auto& doc : m_docs) EXPECT_EQ(doc->GetPathName(), "");
}

TEST_F(GlobalGalleryTest, SaveAllStopsAtTheFirstFailure) {
  // The second name is taken by a folder: that save fails.
  std::filesystem::create_directories(m_dir.File("run_001.tvb"));
  m_prompts.PushFilePaths({m_dir.File("run.tvb")});
  EXPECT_TRUE(GalleryCommand(travo::cmd::kSaveAll));
  EXPECT_TRUE(FileExists(m_dir.File("run_000.tvb")));
  EXPECT_FALSE(FileExists(m_dir.File("run_002.tvb")));
  EXPECT_EQ(m_docs[2]->GetPathName(), "");
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Warning: Not all files have been saved!");
  EXPECT_EQ(m_prompts.Requests().back().flags & travo::MB_ICONMASK, travo::MB_ICONWARNING);
}

TEST_F(GlobalGalleryTest, CloseAllClosesEveryDocumentInOrder) {
  EXPECT_TRUE(GalleryCommand(travo::cmd::kDeviceCloseWindow));
  EXPECT_EQ(m_gallery.AppCalls(), (std::vector<std::string>{"SaveGalleryList", "CloseDocument doc0",
                                                            "CloseDocument doc1", "CloseDocument doc2"}));
  EXPECT_EQ(m_documents.AppCalls(), (std::vector<std::string>{"RebuildGallery", "RebuildGallery", "RebuildGallery"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(GlobalGalleryTest, CancelEndsCloseAll) {
  m_docs[1]->SetModifiedFlag(true);
  m_prompts.PushMessageBoxResult(travo::IDCANCEL);
  // Were the same document asked again, it would get the default answer.
  m_prompts.PushMessageBoxResult(travo::IDNO);
  EXPECT_TRUE(GalleryCommand(travo::cmd::kDeviceCloseWindow));
  EXPECT_EQ(m_gallery.AppCalls(), (std::vector<std::string>{"SaveGalleryList", "CloseDocument doc0"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Save changes to doc1?"});
  EXPECT_EQ(m_gallery.GetGalleryCount(), 2);
  EXPECT_TRUE(m_docs[1]->IsModified());
}

TEST_F(GlobalGalleryTest, CloseAllStopsWhenTheGalleryDoesNotFollow) {
  // An application whose gallery keeps the closed documents.
  travo::RecordingAppGallery stuck;
  travo::ScopedAppGallery stuckScope{stuck};
  stuck.AddGallery(m_devices[0].get(), m_docs[0].get());
  stuck.SetCloseHook([&](CObject*) { stuck.AddGallery(m_devices[0].get(), m_docs[0].get()); });
  EXPECT_TRUE(GalleryCommand(travo::cmd::kDeviceCloseWindow));
  EXPECT_EQ(stuck.AppCalls().size(), 2u);  // the list stored, one close
}

}  // namespace
