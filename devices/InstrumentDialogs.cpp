#include "InstrumentDialogs.h"

#include <utility>

namespace travo {

namespace {
ClosedInstrumentDialogs g_closed;
ServiceSlot<IInstrumentDialogs> g_slot{&g_closed};
}  // namespace

IInstrumentDialogs& InstrumentDialogs() { return g_slot.Get(); }
void SetInstrumentDialogs(IInstrumentDialogs* dialogs) { g_slot.Set(dialogs); }

int RecordingInstrumentDialogs::RunFirmwareDialog(CVelkDriverGeneric& driver, const std::string& file, int& written,
                                                  int& restart) {
  std::function<void(CVelkDriverGeneric&)> hook;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("RunFirmwareDialog " + file);
    hook = m_firmwareHook;
  }
  if (hook) hook(driver);
  std::lock_guard lock(m_mutex);
  written = m_written;
  restart = m_restart;
  return m_firmwareResult;
}

int RecordingInstrumentDialogs::ShowDriverPropertySheet(const std::string& caption, CDriverGeneric& driver,
                                                        const std::vector<int>& devicePages) {
  std::function<void(CDriverGeneric&)> hook;
  {
    std::lock_guard lock(m_mutex);
    std::string pages;
    for (int page : devicePages) pages += (pages.empty() ? "" : ",") + std::to_string(page);
    m_calls.push_back("ShowDriverPropertySheet " + caption + " " + pages);
    hook = m_sheetHook;
  }
  if (hook) hook(driver);
  std::lock_guard lock(m_mutex);
  return m_sheetResult;
}

int RecordingInstrumentDialogs::ShowPolControllerPropertySheet(const std::string& caption, CDriverGeneric& driver,
                                                               CDeviceGeneric&, bool controllerPage,
                                                               bool startAtControllerPage) {
  std::function<void(CDriverGeneric&)> hook;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("ShowPolControllerPropertySheet " + caption + " " + (controllerPage ? "1" : "0") + " " +
                      (startAtControllerPage ? "1" : "0"));
    hook = m_sheetHook;
  }
  if (hook) hook(driver);
  std::lock_guard lock(m_mutex);
  return m_sheetResult;
}

int RecordingInstrumentDialogs::RunPolControllerFirmwareDialog(CDriverGeneric&) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("RunPolControllerFirmwareDialog");
  return m_firmwareResult;
}

void RecordingInstrumentDialogs::SetFirmwareOutcome(int written, int restart, int result) {
  std::lock_guard lock(m_mutex);
  m_written = written;
  m_restart = restart;
  m_firmwareResult = result;
}

int RecordingInstrumentDialogs::ShowPropertyListSheet(const std::string& caption, CPropertyList& properties) {
  std::function<void(CPropertyList&)> hook;
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("ShowPropertyListSheet " + caption);
    hook = m_listSheetHook;
  }
  if (hook) hook(properties);
  std::lock_guard lock(m_mutex);
  return m_listSheetResult;
}

void RecordingInstrumentDialogs::SetListSheetResult(int result) {
  std::lock_guard lock(m_mutex);
  m_listSheetResult = result;
}

void RecordingInstrumentDialogs::SetListSheetHook(std::function<void(CPropertyList&)> hook) {
  std::lock_guard lock(m_mutex);
  m_listSheetHook = std::move(hook);
}

std::vector<std::string> RecordingInstrumentDialogs::Calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

}  // namespace travo
