// The start-up steps and frame services that other parts of the program
// supply. InitInstance and the main frame keep the order and call these;
// an empty entry is a step that is skipped (its part is not built in).
// Each part fills its entries before InitInstance runs
// (travo::ShellApp::Hooks()).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMainFrame;
class CObject;

namespace travo {

struct ShellHooks {
  // ---- InitInstance, in the order of its steps.
  // Step 6: the document templates.
  std::function<void()> createDocTemplates;
  // Step 12 (fade 0, hold 5000) and the kiosk rule of the frame's timer
  // (fade 0, hold 3000): the splash window, replacing one that is shown.
  std::function<void(int fadeMs, int holdMs)> showSplash;
  // Step 15: the hidden command window (empty: the application's local
  // command socket, CTrevanorApp::CreateCommandWindow).
  std::function<void()> createCommandWindow;
  // Step 19: the post-process bar and the XML application bars 1 and 2
  // (CMainFrame::SetApplicationBar); 0, or -1 when a bar was not made.
  std::function<int(CMainFrame& frame)> createApplicationXmlBars;
  // Step 24: housekeeping of old files (empty: the application's
  // DocumentFolders::CleanUpFiles).
  std::function<void()> cleanUpFiles;
  // Step 25: the automatic update check (true: automatic form).
  std::function<void(bool automatic)> checkForUpdates;
  // Step 26: whether the USB-GPIB interface of that serial number is there,
  // and the modal dialog that waits for it when it is not.
  std::function<bool(const std::string& serial)> isGpibInterfacePresent;
  std::function<void(const std::string& serial)> waitForGpibInterface;
  // Step 28 and device arrivals: the instrument scan with its scan-kind
  // flags (0: USB only).
  std::function<int(unsigned flags)> scanInstruments;
  // Step 29: the configuration wizard on the first start.
  std::function<void()> runConfigurationWizard;
  // Step 31: the document folders (empty: the application's
  // DocumentFolders::CreateDocumentFolders).
  std::function<void()> createDocumentFolders;
  // Step 32: the TCP command server; step 33: the telnet server (empty:
  // the application's, StartRemoteServer and StartTelnet).
  std::function<void()> startRemoteServer;
  std::function<void()> startTelnet;
  // Step 34 and dropped files: opens a document; false when it cannot.
  std::function<bool(const std::string& path)> openDocumentFile;
  // What the last openDocumentFile found wrong with its file (a damaged
  // file, refused or shown as far as it goes); empty when nothing.
  std::function<std::string()> lastOpenDamage;

  // ---- The main frame.
  // Frame creation, after the browse tree bar ("My Bar") and the
  // application bar ("Application Launchpad") are made: more for those bars
  // (CMainFrame::SetBarEventSink replaces their event handlers).
  std::function<void(CMainFrame& frame)> createFrameBars;
  // Close, first: stores the gallery list.
  std::function<void()> saveGalleryList;
  // Close, after the window state is written: every modified document asks
  // whether to save it (false: the user cancelled, the program goes on);
  // then every document closes, before the exit saves the settings.
  std::function<bool()> saveAllModified;
  // Close, once the runs are stopped: the results their stop delivered are
  // asked about as saveAllModified asks (false: cancelled).
  std::function<bool()> saveStoppedResults;
  std::function<void()> closeAllDocuments;
  // The shutdown on a stop signal: each modified document is written to a
  // recovery copy without a question; one line per document for the log.
  std::function<std::vector<std::string>()> writeRecoveryCopies;
  // Runs every queued remote command (empty: the
  // application's dispatcher, CRemoteDispatcher::OnRemoteCommand).
  std::function<void()> onRemoteCommand;
  // UpdateAllViews of every open document.
  std::function<void(CObject* source, uint32_t event, std::intptr_t argument)> updateAllViews;
  // The start reached the step `step` ("settings", "frame", "log", "bars",
  // "instruments", "scan", "first start", "folders", "servers", "files",
  // "done"): the end-to-end tests stop the program there.
  std::function<void(const char* step)> startStep;
};

}  // namespace travo
