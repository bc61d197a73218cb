#include "options/OptionsHost.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <utility>

#include "DeviceGeneric.h"
#include "PromptHost.h"
#include "TrevanorApp.h"
#include "options/OptionsLogic.h"
#include "sheets/TreePropSheet.h"

namespace travo::options {
namespace {

// Holds the periodic tick off while the sheet runs.
class TickLockGuard {
 public:
  explicit TickLockGuard(CTrevanorApp& app) : m_app(app) { m_app.RaiseTickLock(); }
  ~TickLockGuard() { m_app.LowerTickLock(); }
  TickLockGuard(const TickLockGuard&) = delete;
  TickLockGuard& operator=(const TickLockGuard&) = delete;

 private:
  CTrevanorApp& m_app;
};

}  // namespace

OptionsHost::OptionsHost(CTrevanorApp& app, std::function<void()> closeMainWindow)
    : m_app(app), m_closeMainWindow(std::move(closeMainWindow)), m_context(app) {}

OptionsHost::~OptionsHost() = default;

int OptionsHost::ShowOptionsDialog(int page) {
  // A second sheet over the first would edit the same values twice.
  if (m_sheet) return CPropertySheet::kIdCancel;
  const std::string start = StartPageName(page, m_app.GetSettingString("OptionsDialog", "Sheet", ""));
  PageRegistry& registry = m_registry ? *m_registry : Pages();

  int result = CPropertySheet::kIdCancel;
  {
    // The sheet and its pages end before anything below runs, so the pages'
    // workers and connections are gone before a chosen application starts.
    CTreePropSheet sheet(QStringLiteral("Options"), m_parent);
    sheet.SetTreeMode(true, false, true);
    QList<QPixmap> images;
    for (int icon : PageIcons()) images.append(QIcon(QStringLiteral(":/icons/%1").arg(icon)).pixmap(16, 16));
    sheet.SetDefaultTreeImages(images);
    CPropertyPage* startPage = nullptr;
    for (const PageEntry& entry : PagesFor(m_app.m_bModeViewer != 0, m_app.m_bRemote != 0)) {
      CPropertyPage* created = registry.Create(entry.className, m_context);
      if (!created) continue;
      sheet.AddPage(created);
      sheet.SetPageImage(created, entry.image);
      if (!startPage && start == entry.className) startPage = created;
    }
    if (startPage) sheet.SetActivePage(startPage);

    TickLockGuard lock(m_app);
    m_sheet = &sheet;
    result = sheet.DoModal();
    m_sheet = nullptr;
  }

  if (result == CPropertySheet::kIdOk && m_app.m_bRestartRequested) {
    if (PromptHost().MessageBox("Restart software ?", std::string(), MB_YESNO | MB_ICONQUESTION) != IDYES)
      m_app.m_bRestartRequested = 0;
  } else {
    m_app.m_bRestartRequested = 0;
  }
  if (m_app.m_bRestartRequested && m_closeMainWindow) m_closeMainWindow();

  // The remote-server page's choice becomes the selected device and is
  // activated, as long as it is still registered.
  if (CDeviceGeneric* chosen = std::exchange(m_context.deviceToActivate, nullptr)) {
    if (m_app.GetDeviceIndex(chosen, nullptr) >= 0) {
      m_app.SetCurrentDevice(chosen);
      m_app.OnActivate();
    }
  }
  return result;
}

}  // namespace travo::options
