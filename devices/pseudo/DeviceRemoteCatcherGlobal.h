// CDeviceRemoteCatcherGlobal: the pseudo-device "Global".
//
// One instance lives for the whole run; the application makes it by class
// name and keeps it outside its device list, and the remote-command path
// resolves the target "Global" to it. It has no driver and no bars. It gives
// remote clients:
// - the application's status ("StatusMessage", "StatusProgress", read-only)
//   and, through the base's settings commands, the application's settings;
// - the server side of the datagram relay: a TCP transport on another
//   computer sends driver-library calls as text commands, which this device
//   performs on its own driver library and answers in text (RelayHex.h);
// - the context menus of the browser's group nodes, and "Close All" and
//   "Save All" for the gallery of open documents.
//
// Relay commands (name, one blank, arguments separated by ","; decimal
// integers; a missing argument answers 57 and calls nothing; once the call
// was made the command answers 0 and a driver-library failure is the first
// number of the reply):
//   VelkAPI_SetDescriptor descriptor,timeout   -> "%d" channel or -1
//   VelkAPI_Open channel                       -> "%d" result
//   VelkAPI_SetTimeout channel,timeout         -> "%d" result
//   VelkAPI_SendDatagram channel,type,command,module,flag[,hex payload]
//                                              -> "%d,%d,%s" result, reply
//                                                 length, 8-byte reply
//                                                 header as 16 hex digits
//   VelkAPI_SendDatagramGet channel            -> the reply data as hex ("" when
//                                                 there is none); releases the
//                                                 channel's kept reply
// A payload above kMaxRelayPayload bytes answers 17 without a call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "DeviceGeneric.h"

class CDeviceRemoteCatcherGlobal : public CDeviceGeneric {
  DECLARE_DYNCREATE(CDeviceRemoteCatcherGlobal)

 public:
  // Node kinds of the browser's groups beyond the base's (bits 16-23 of a
  // menu context).
  enum : unsigned {
    kNodeGallery = 0x1f,
    kNodeHistoryEntries = 0x20,
    kNodeHistory = 0x21,
  };
  // The largest datagram payload a relay command may carry (bytes).
  static constexpr size_t kMaxRelayPayload = size_t{16} << 20;

  CDeviceRemoteCatcherGlobal();

  // ---- Overridden virtual operations, in the base's order.
  // Commands (its table, after the base's): the datagram relay
  // "VelkAPI_SetDescriptor", "VelkAPI_Open", "VelkAPI_SetTimeout",
  // "VelkAPI_SendDatagram", "VelkAPI_SendDatagramGet".
  // Nothing to connect: 0.
  int Activate() override;
  // The application's settings list; the device's own (empty) list when the
  // application has none.
  CPropertyList* GetSettings() override;
  // Appends the items of the node's group kind; 1.
  int ShowContextMenu(travo::IMenuBuilder& menu, unsigned context) override;
  // "Close All" and "Save All" on the gallery group; everything else to the
  // base.
  bool OnMenuCommand(unsigned commandId, unsigned context) override;
  bool OnUpdateMenuCommand(unsigned commandId, unsigned context, travo::IMenuBuilder& menu) override;

  // ---- The gallery commands.
  // Stores the gallery's file list, then closes the documents one by one,
  // each after the save-modified question; Cancel (or a save that fails)
  // ends the command with that document and the ones after it open.
  void CloseAll();
  // Asks for a path (kept under "Gallery"/"SaveAllPath") and saves document
  // i as "<stem>_%03d<extension>"; the first failure stops the series.
  void SaveAll();
  // The Save All path offered the first time: "*.tvb" in the home folder.
  static std::string DefaultSaveAllPath();

 protected:
  // The status mirrors are read anew before every command.
  void PrepareCommand() override;

 private:
  friend struct travo::CommandWordsRegistration<CDeviceRemoteCatcherGlobal>;
  static const travo::CommandWordTable<CDeviceRemoteCatcherGlobal>& Commands();

  // Mirrors of the application's status, read back by "Get".
  std::string m_StatusMessage;
  double m_StatusProgress = 0.0;
};
