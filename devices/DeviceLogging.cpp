// CDeviceGeneric: data logging. Samples go either into one series saved when
// logging stops, or one numbered .tvb file each into a fresh folder. Paths
// are always full: logging never changes the process's current folder.
#include <algorithm>
#include <filesystem>

#include "Clock.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "FileUtils.h"
#include "Format.h"
#include "MeasurementGeneric.h"
#include "PromptHost.h"
#include "VelkDriverDll.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppDevices.h"
#include "services/AppDocuments.h"
#include "services/AppLog.h"

void travo::LoggingWindowDeleter::operator()(ILoggingWindow* window) const { delete window; }

int CDeviceGeneric::StartLogging(int skipWizard) {
  if (!CanLog()) return kNotSupported;
  if (!skipWizard) {
    travo::ScopedMessageBoxCount modal;
    if (travo::DeviceUi().RunDataLogWizard(m_Settings) == travo::IDCANCEL) return kCancelled;
  }
  m_Settings.SetInt("DataLogCount", 0);
  m_LogSeries.RemoveAll(false);
  const bool multipleDocs = m_Settings.GetInt("DataLogMultipleDocs", 1) != 0;
  const std::string body = m_Settings.GetStringEx("DataLogFilenameBody", "Log");
  // The first sample is due at once.
  m_NextLogTick = travo::Clock().GetTickCount();
  travo::IAppDevices& app = travo::AppDevices();
  if (!multipleDocs) {
    m_SingleLogFileName = app.MakeNumberedFileName(body, "tvb", false);
  } else {
    const std::string folder = app.MakeNumberedFileName(body, "tvb", true);
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (!std::filesystem::is_directory(folder, error)) return kNoLogFolder;
    m_LogFolderName = folder + "/";
  }
  m_Settings.SetInt("IsLogging", 1);
  if (!m_pDialogLogging)
    m_pDialogLogging.reset(travo::DeviceUi().CreateLoggingWindow("Logging started", this).release());
  return kOk;
}

int CDeviceGeneric::TakeLogSample(CMeasurementGeneric* measurement) {
  if (!IsLogging() || GetTimeToNextLog() > 0 || !measurement) return -1;
  // The interval comes from the user or a remote client: keep it an int of
  // milliseconds (a negative one makes every sample due).
  const double intervalMs =
      std::clamp(m_Settings.GetDouble("DataLogInterval", 0.0) * 1000, -2147483648.0, 2147483647.0);
  m_NextLogTick = travo::Clock().GetTickCount() + static_cast<uint32_t>(static_cast<int>(intervalMs));
  // The result a run kept is in the history already.
  if (m_bSaveHistory && measurement != m_pUnsavedResult) measurement->SaveHistoryFile();
  const bool multipleDocs = m_Settings.GetInt("DataLogMultipleDocs", 1) != 0;
  const std::string body = m_Settings.GetStringEx("DataLogFilenameBody", "Log");
  const int count = m_Settings.GetInt("DataLogCount", 0);
  const int maximum = m_Settings.GetInt("DataLogMax", 0);
  if (!multipleDocs) {
    m_LogSeries.Add(*measurement);
  } else {
    const std::string path = travo::StrFormat("%s%s_%06d.tvb", m_LogFolderName.c_str(), body.c_str(), count);
    if (const int status = measurement->SaveBinaryFile(path); status != kOk) {
      VelkErrorMessageBox(("Could not save " + ::GetFileNameOfPath(path)).c_str(), status);
      StopLogging();
      return status;
    }
  }
  m_Settings.SetInt("DataLogCount", count + 1);
  if (maximum > 0 && count + 1 >= maximum) StopLogging();
  return kOk;
}

int CDeviceGeneric::GetTimeToNextLog() {
  if (!IsLogging()) return 0x7FFFFFFF;
  // Taken as signed so that a tick count wrapping past 2^32 still compares.
  const auto remaining = static_cast<int32_t>(m_NextLogTick - travo::Clock().GetTickCount());
  return remaining < 0 ? 0 : remaining;
}

int CDeviceGeneric::StopLogging() {
  if (!CanLog()) return -1;
  m_pDialogLogging.reset();
  if (!IsLogging()) return -1;
  m_Settings.SetInt("IsLogging", 0);
  const bool multipleDocs = m_Settings.GetInt("DataLogMultipleDocs", 1) != 0;
  travo::IAppDevices& app = travo::AppDevices();
  if (!multipleDocs) {
    const std::string name = ::GetFileNameOfPath(m_SingleLogFileName);
    if (const int status = m_LogSeries.SaveFile(m_SingleLogFileName); status != kOk) {
      // Nothing was saved: nothing is logged as saved or offered to open.
      VelkErrorMessageBox(("Could not save " + name).c_str(), status);
      travo::AppDeviceEvents().SetDeviceStateChanged();
      return status;
    }
    travo::AppLog().LogInfoCustomer(travo::StrFormat("%s saved.", name.c_str()), __FILE__, __LINE__);
    if (travo::AppCounters().AppMessageBox(travo::StrFormat("Open %s ?", name.c_str()), travo::MB_YESNO) ==
        travo::IDYES)
      app.OpenDocumentFile(m_SingleLogFileName);
  } else if (travo::AppCounters().AppMessageBox("Open logging series ?", travo::MB_YESNO) == travo::IDYES) {
    std::vector<std::string> names;
    ::ListFiles(m_LogFolderName + "*.tvb", names, 1, 0);
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(m_LogFolderName + name);
    if (CObject* document = app.OpenSeriesDocument(paths)) {
      const std::string title = ::GetLastPathComponent(m_LogFolderName);
      app.SetDocumentTitle(document, title, travo::AppDocuments().GetDocumentFolder() + title + ".tvb");
      travo::AppDeviceEvents().BroadcastDeviceEvent(nullptr, kEventLogSeriesOpened, 0);
    }
  }
  travo::AppDeviceEvents().SetDeviceStateChanged();
  return kOk;
}

void CDeviceGeneric::PeriodicUpdate() {
  if (!m_pDialogLogging) return;
  if (IsLogging())
    m_pDialogLogging->UpdateStatus();
  else
    m_pDialogLogging.reset();
}
