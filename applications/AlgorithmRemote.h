// CAlgorithmRemote: works a measurement application that runs in another
// Travo (the server) through its remote-control port. Activation connects,
// makes sure the server's application is active, and mirrors its plots and
// control bars here; the bars send their commands to the server through the
// device-command operations below, and every 2 s the application fetches the
// measurements the server marks as new, its status text and its progress.
//
// A request waits for the client's worker while pumping the GUI queue
// (open-message-box count raised), for at most the client's time-out: then
// the link is given up and the request answers 109. One request is in flight
// at a time; a request made while another waits (a bar refreshing itself
// from inside the wait) answers 17 without being sent.
//
// Settings "Server" and "Target" live in a binary file of their own
// ("...Remote.cfg" in the common data folder, see travo::mirror).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmBase.h"
#include "RemoteMirror.h"
#include "RemoteProtocol.h"

class CMeasurementGeneric;
class CTravoRemoteClient;

namespace travo {
class IBarHolder;
}

class CAlgorithmRemote : public CAlgorithmBase {
  DECLARE_DYNCREATE(CAlgorithmRemote)

 public:
  enum : int {
    kNotAnswered = 87,  // the user would not activate the server's application
    kNoLink = travo::remote::kStatusNoLink,
  };
  // Milliseconds between two polls.
  static constexpr uint32_t kPollIntervalMs = 2000;

  // `timeoutMs` bounds every request (the client's time-out).
  explicit CAlgorithmRemote(int timeoutMs = travo::remote::kDefaultTimeoutMs);
  ~CAlgorithmRemote() override;

  // The catalogue's creator: a new application in the application's list.
  static CDeviceGeneric* Create();

  int GetBarCount() override;
  std::string GetBarNames(int bar) override;
  int CreateBars(void* parentFrame) override;
  travo::IDeviceBar* GetBar(int bar) override;
  // The bars address the server's application, whatever this one is named.
  void AddressBars() override;
  // -1 every bar, -2 the bars visible at start (and the default plot, and the
  // help on the first show).
  int ShowBar(int bar, int show) override;
  void NotifyBars(int what, int hint, int value) override;
  CMeasurementGeneric* GetCurrentMeasurement(int plot) override;
  // "Remote Client (<server>)".
  std::string GetName() override;
  int Activate() override;
  // Activate, answering travo::kActivationFailureTold for a failure the
  // client has told the user about (a target that matches nothing on the
  // server) or a question the user declined.
  int ActivateAuto() override;
  int Deactivate() override;
  bool HasPropertiesDialog() override { return true; }
  // The "Server"/"Target" sheet; leaves the application inactive.
  int ShowPropertiesDialog() override;
  // -1 when the application has no settings section.
  int LoadSettings() override;
  int SaveSettings() override;
  void PeriodicUpdate() override;

  // "PropertiesDialog" opens the server application's settings here; every
  // other command goes to the server.
  int SendDeviceCommand(const std::string& target, const std::string& command) override;
  int SendDeviceCommandGetString(const std::string& target, const std::string& command, std::string& text) override;
  int SendDeviceCommandRaw(const std::string& target, const std::string& command, std::string& reply) override;
  int SendDeviceCommandBin(const std::string& target, const std::string& command, const std::string& data,
                           std::string& reply) override;

  // Whether a request waits for the server.
  bool IsRequestInFlight() const { return m_nBusy > 0; }
  std::string GetServer() const;
  std::string GetTarget() const;
  // The number of distinct records the mirrored plots hold.
  int GetMirroredRecordCount() const { return static_cast<int>(m_Records.size()); }
  // The bar-list entry of bar i (null out of range).
  const travo::mirror::BarEntry* GetBarEntry(int bar) const;

 private:
  // Sends through `send` (SendCommand or SendCommandBin) and waits for the
  // reply bytes.
  template <class Send>
  int Request(Send send, std::string& reply);
  // The bounded wait for the client; 109 when it ran out.
  int AwaitReply(std::string& reply);
  int RemotePropertiesDialog(const std::string& target);
  // Connect on a thread of its own while the GUI queue is pumped.
  int ConnectPumping(const std::string& server);
  // Activation steps 1-10; the failing step's code (the caller deactivates).
  int ActivateSteps();
  // Rebuilds plots, records and bar entries from the server's lists.
  void Mirror(int plotNum, const std::string& plotInfo, const std::string& barInfo);
  void RemoveMirror();
  void Poll();
  // Loads plot `plot`'s record from the server; true when it was loaded.
  bool FetchMeasurement(int plot);
  // Makes the records again whose kind changed on the server (an
  // application's plots may show another kind of record once it has a
  // result); the plots and their windows stay. True when a record changed.
  bool RemirrorRecords();
  std::string SettingsFile();

  std::unique_ptr<CTravoRemoteClient> m_pClient;
  int m_nTimeoutMs;
  int m_nBusy = 0;
  bool m_bActivating = false;
  bool m_bConnecting = false;
  // This client activated the server's application (and deactivates it on
  // leaving).
  bool m_bActivatedOnServer = false;
  bool m_bConnectCancelled = false;
  // The last activation's failure was told to the user in words.
  bool m_bFailureTold = false;
  // A fetch that found another kind of record is making the records anew.
  bool m_bRemirroring = false;
  uint32_t m_LastPollTime = 0;
  // Per plot: index into m_Records, -1 when the plot has none.
  std::vector<int> m_RecordMap;
  std::vector<std::unique_ptr<CMeasurementGeneric>> m_Records;
  // Records given up by RemirrorRecords: a view may still hold one until it
  // binds again, so they live until the mirror goes, and a kind that comes
  // back takes its old record again (at most one per kind and key).
  std::vector<std::unique_ptr<CMeasurementGeneric>> m_RetiredRecords;
  // The server's bar list and, parallel to it, the bars made from it (null
  // until CreateBars, or when no bar could be made).
  std::vector<travo::mirror::BarEntry> m_BarEntries;
  std::vector<std::unique_ptr<travo::IBarHolder>> m_Bars;
};
