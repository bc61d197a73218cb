// The application's instrument scan and update check, made on first use.
#include "AppScanBackend.h"
#include "InstrumentScan.h"
#include "TrevanorApp.h"
#include "UpdateCheck.h"

travo::InstrumentScan& CTrevanorApp::Scanner() {
  if (!m_pScanner) {
    m_pScanBackend = std::make_shared<travo::AppScanBackend>(*this);
    m_pScanner = std::make_shared<travo::InstrumentScan>(*m_pScanBackend);
  }
  return *m_pScanner;
}

travo::UpdateCheck& CTrevanorApp::Updates() {
  if (!m_pUpdates) {
    travo::UpdateCheck::Host host;
    host.hasMainWindow = [this] { return GetFrame() != nullptr; };
    host.setInstallOnExit = [this](const std::string& folder, const std::string& file) {
      SetInstallOnExit(folder, file);
    };
    // The window library sets closeMainWindow (and the Ctrl key).
    m_pUpdates = std::make_shared<travo::UpdateCheck>(std::move(host));
  }
  return *m_pUpdates;
}
