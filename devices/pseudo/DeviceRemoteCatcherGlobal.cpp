// CDeviceRemoteCatcherGlobal: status, settings, the datagram relay, the group
// menus and the gallery's Close All and Save All.
#include "DeviceRemoteCatcherGlobal.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "DeviceGallery.h"
#include "DeviceUi.h"
#include "Format.h"
#include "Paths.h"
#include "PromptHost.h"
#include "RelayHex.h"
#include "StoredDoc.h"
#include "StringUtil.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDocuments.h"
#include "services/AppGallery.h"
#include "services/AppProfile.h"

// Answers for the whole application rather than for one instrument: relay commands from another
// computer, the menus of the browser's group nodes, and the gallery's bulk actions. A relay
// handler reads its text arguments, calls the driver library and formats the result into the
// reply, so its status tells whether the call was made, not whether it worked. A datagram's answer
// takes two commands, one giving the length and header, the next fetching the data and releasing
// the channel. Menu handling depends on the node kind packed into the context, and both gallery
// actions reach documents through the gallery's index.
IMPLEMENT_DYNCREATE(CDeviceRemoteCatcherGlobal, CDeviceGeneric)
static const travo::CommandWordsRegistration<CDeviceRemoteCatcherGlobal> travoCommandWords;

namespace {

// The kind sits in bits 16 to 23, so a context of 0x1F0005 gives 0x1F, the gallery group; the
// other bits are dropped.
unsigned NodeKind(unsigned context) { return (context >> 16) & 0xFF; }

// A decimal argument as the relay peers write it. Leading blanks and a sign
// are taken, the digits up to the first other character read; no number
// reads 0 and a number beyond the int range is clamped to it.
int RelayInt(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  // Text too long even for strtoll comes back as the largest or smallest long long, so these two
  // tests clamp it as well: "3000000000" gives 2147483647.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

CDeviceRemoteCatcherGlobal::CDeviceRemoteCatcherGlobal() {
  m_DeviceName = "Global";
  m_TargetName = "Global";
  // The properties are bound to the members' addresses, so "Get" reads whatever the members hold
  // at that moment; PrepareCommand has to fill them first.
  AddProperty("StatusMessage", &m_StatusMessage, kPropString | kPropRead);
  AddProperty("StatusProgress", &m_StatusProgress, kPropDouble | kPropRead);
}

int CDeviceRemoteCatcherGlobal::Activate() { return kOk; }

CPropertyList* CDeviceRemoteCatcherGlobal::GetSettings() {
  // Asked for on each call and not kept, so a list the application gains or loses later is
  // followed.
  CPropertyList* settings = travo::AppGallery().GetSettingsList();
  return settings ? settings : &m_Settings;
}

// ---- Commands.

void CDeviceRemoteCatcherGlobal::PrepareCommand() {
  travo::IAppGallery& app = travo::AppGallery();
  m_StatusMessage = app.GetStatusMessage();
  m_StatusProgress = app.GetStatusProgress();
}

const travo::CommandWordTable<CDeviceRemoteCatcherGlobal>& CDeviceRemoteCatcherGlobal::Commands() {
  using Device = CDeviceRemoteCatcherGlobal;
  using Args = travo::CommandArgs;
  // Built once, on the first call, and shared afterwards. The handlers capture nothing and get the
  // device as an argument, so none may rely on state of its own between commands.
  static const travo::CommandWordTable<Device> table = {
      {"VelkAPI_SetDescriptor",
       [](Device&, const Args& args, std::string& reply) -> int {
         // Empty parts between commas are dropped when a command is split, so an argument left
         // blank shifts the later ones forward and lowers this count.
         if (args.size() < 2) return kMissingArgument;
         // The library picks the transport from the descriptor.
         const int channel = VelkAPI_SetDescriptor(-1, "Remote", "", args[0].c_str(), 0, RelayInt(args[1]));
         reply = travo::StrFormat("%d", channel);
         return kOk;
       }},
      {"VelkAPI_Open",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.empty()) return kMissingArgument;
         reply = travo::StrFormat("%d", VelkAPI_Open(RelayInt(args[0])));
         return kOk;
       }},
      {"VelkAPI_SetTimeout",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.size() < 2) return kMissingArgument;
         reply = travo::StrFormat("%d", VelkAPI_SetTimeout(RelayInt(args[0]), RelayInt(args[1])));
         return kOk;
       }},
      {"VelkAPI_SendDatagram",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.size() < 5) return kMissingArgument;
         // Without a payload the datagram carries no data.
         const std::string& hex = args.size() > 5 ? args[5] : std::string();
         // Checked on the text length before decoding, so an oversized command allocates no
         // buffer: 33554432 digits make exactly 16 MiB and pass, one digit more is refused. The
         // limit also keeps the size within int for the call below.
         if (travo::relay::DecodedHexSize(hex.size()) > kMaxRelayPayload) return kUnknown;
         const std::vector<uint8_t> payload = travo::relay::DecodeHex(hex);
         // Zeroed so that the reply carries 16 defined hex digits even when the call writes no
         // header.
         uint8_t header[8] = {};
         int replyLength = 0;
         const int result = VelkAPI_SendDatagram(RelayInt(args[0]), payload.data(), static_cast<int>(payload.size()),
                                                 RelayInt(args[1]), RelayInt(args[2]), RelayInt(args[3]),
                                                 RelayInt(args[4]), header, &replyLength);
         reply =
             travo::StrFormat("%d,%d,%s", result, replyLength, travo::relay::EncodeHex(header, sizeof header).c_str());
         return kOk;
       }},
      {"VelkAPI_SendDatagramGet",
       [](Device&, const Args& args, std::string& reply) -> int {
         if (args.empty()) return kMissingArgument;
         const int channel = RelayInt(args[0]);
         const unsigned char* bytes = VelkAPI_SendDatagramGet(channel);
         const int size = VelkAPI_SendDatagramGetSize(channel);
         // Only a kept reply holds the channel; an empty one has nothing to give
         // back.
         if (size > 0) {
           // The bytes belong to the channel's kept reply, so they are turned into text before the
           // release gives that reply back.
           reply = travo::relay::EncodeHex(bytes, static_cast<size_t>(size));
           VelkAPI_SendDatagramRelease(channel, size);
         }
         return kOk;
       }},
  };
  return table;
}

// ---- Group menus.

int CDeviceRemoteCatcherGlobal::ShowContextMenu(travo::IMenuBuilder& menu, unsigned context) {
  // A kind without a case adds no items, and the answer is 1 all the same.
  switch (NodeKind(context)) {
    case kNodePolarimeters:
    case kNodePolControllers:
    case kNodeMiscInstruments:
      menu.AddItem(travo::cmd::kDeviceAddToGroup, "Add");
      menu.AddItem(travo::cmd::kScanForInstruments, "Scan for Instruments");
      break;
    case kNodeApplications:
      menu.AddItem(travo::cmd::kDeviceAddToGroup, "Add");
      break;
    case kNodeGallery:
      menu.AddItem(travo::cmd::kFileOpen, "Open");
      menu.AddItem(travo::cmd::kDeviceCloseWindow, "Close All");
      menu.AddItem(travo::cmd::kRestoreGallery, "Restore Gallery");
      break;
    case kNodeHistory:
      menu.AddItem(travo::cmd::kHistoryOpen, "Open");
      menu.AddItem(travo::cmd::kHistoryExplore, "Explore");
      menu.AddItem(travo::cmd::kHistoryRemoveAll, "Remove All");
      break;
    case kNodeHistoryEntries:
      menu.AddItem(travo::cmd::kDocumentOpen, "Open");
      menu.AddItem(travo::cmd::kDocumentExplore, "Explore");
      break;
    default:
      break;
  }
  return 1;
}

bool CDeviceRemoteCatcherGlobal::OnMenuCommand(unsigned commandId, unsigned context) {
  // The node kind is tested first because the close command is acted on here for the gallery group
  // alone; on another node the same identifier goes to the base.
  if (NodeKind(context) == kNodeGallery) {
    if (commandId == travo::cmd::kDeviceCloseWindow) {
      CloseAll();
      return true;
    }
    if (commandId == travo::cmd::kSaveAll) {
      SaveAll();
      return true;
    }
  }
  return CDeviceGeneric::OnMenuCommand(commandId, context);
}

bool CDeviceRemoteCatcherGlobal::OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) {
  // The base runs first, so a default item it chooses is kept: the history defaults below are set
  // only while the menu still has none.
  bool handled = CDeviceGeneric::OnUpdateMenuCommand(commandId, context, menu);
  const unsigned kind = NodeKind(context);
  if (kind == kNodeGallery && (commandId == travo::cmd::kDeviceCloseWindow || commandId == travo::cmd::kSaveAll)) {
    menu.Enable(commandId, true);
    handled = true;
  }
  if (menu.GetDefaultItem() == 0) {
    if (kind == kNodeHistory)
      menu.SetDefaultItem(travo::cmd::kHistoryOpen);
    else if (kind == kNodeHistoryEntries)
      menu.SetDefaultItem(travo::cmd::kDocumentOpen);
  }
  return handled;
}

// ---- Close All and Save All.

namespace {

// The document of gallery entry `index`, or null.
CStoredDoc* GalleryDocument(int index) {
  // The checked cast gives null for an entry that is missing or no gallery device, which callers
  // must handle.
  auto* gallery = DynamicDowncast<CDeviceGallery>(travo::AppGallery().GetGallery(index));
  return gallery ? gallery->GetMeasurement() : nullptr;
}

void ShowBox(const std::string& text, unsigned flags) {
  // Counts the box as open for as long as this scope lasts, so the count drops again on return.
  travo::ScopedMessageBoxCount modal;
  travo::PromptHost().MessageBox(text, std::string(), flags);
}

}  // namespace

void CDeviceRemoteCatcherGlobal::CloseAll() {
  travo::IAppGallery& app = travo::AppGallery();
  // Stored before the first close, while the gallery still lists every document; afterwards the
  // list would be shorter.
  app.SaveGalleryList();
  // Each pass closes one document; more passes than there were documents
  // would mean the gallery does not follow the closes.
  for (int passes = app.GetGalleryCount(); passes > 0 && app.GetGalleryCount() > 0; --passes) {
    // Always entry 0: the rebuild at the end of each pass makes the gallery devices anew, so the
    // next open document moves up to the front. With three documents there are at most three
    // passes.
    CStoredDoc* document = GalleryDocument(0);
    if (!document) return;
    // The user's Cancel ends Close All: asking the same document again
    // would leave no way out but to give in.
    if (!CDeviceGallery::SaveModified(*document)) return;
    app.CloseDocument(document);
    travo::AppDocuments().RebuildGallery();
  }
}

std::string CDeviceRemoteCatcherGlobal::DefaultSaveAllPath() {
  std::string home = travo::HomeFolder();
  if (!home.empty() && home.back() != '/') home += '/';
  return home + "*.tvb";
}

void CDeviceRemoteCatcherGlobal::SaveAll() {
  travo::IAppProfile& profile = travo::AppProfile();
  travo::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "tvb";
  // The path of the last Save All is offered again; the default serves until one has been stored.
  request.defaultName = profile.GetProfileString("Gallery", "SaveAllPath", DefaultSaveAllPath());
  request.filter = ".tvb-Files (*.tvb)|*.tvb||";
  bool chosen;
  {
    travo::ScopedMessageBoxCount modal;
    chosen = travo::PromptHost().FileDialog(request);
  }
  // A cancelled dialog leaves the stored path as it was.
  if (!chosen || request.paths.empty()) return;
  const std::string path = request.paths.front();
  profile.WriteProfileString("Gallery", "SaveAllPath", path);

  // The numbers go in before the extension; a dot in a folder name is no
  // extension.
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // For "/data.old/run" the last dot lies before the last slash, so there is no extension to
  // number in front of and nothing is saved.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);

  bool saved = true;
  const int count = travo::AppGallery().GetGalleryCount();
  // Numbers follow the gallery index from 0: "/tmp/run.tvb" gives "/tmp/run_000.tvb", then
  // "/tmp/run_001.tvb". Three digits are a minimum width, so index 1000 is written in full. An
  // entry without a document counts as a failure, and files written before it stay.
  for (int i = 0; i < count && saved; ++i) {
    CStoredDoc* document = GalleryDocument(i);
    saved = document && document->DoSave(travo::StrFormat("%s_%03d%s", stem.c_str(), i, extension.c_str()), true);
  }
  if (saved)
    ShowBox("All files saved.", travo::MB_OK | travo::MB_ICONINFORMATION);
  else
    ShowBox("Warning: Not all files have been saved!", travo::MB_OK | travo::MB_ICONWARNING);
}
