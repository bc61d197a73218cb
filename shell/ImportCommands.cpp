#include "ImportCommands.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "CommandTable.h"
#include "MainFrame.h"
#include "Object.h"
#include "PromptHost.h"
#include "SeriesTools.h"
#include "ShellApp.h"
#include "TrevanorApp.h"
#include "dialogs/DirDialog.h"
#include "services/AppCounters.h"
#include "sheets/PropertySheet.h"
#include "wizards/Wizards.h"

namespace travo {

namespace {

void NoteNotShown(const char* what) {
  std::fprintf(stderr, "%s: not shown, no one can answer it here\n", what);
  std::fflush(stderr);
}

// A page of the registered class `name`, or null.
CPropertyPage* MakePage(const std::string& name) {
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(name));
  auto* page = dynamic_cast<CPropertyPage*>(object.get());
  if (!page) return nullptr;
  object.release();
  return page;
}

// Raises a flag for its life and puts back what was there.
class FlagScope {
 public:
  explicit FlagScope(std::atomic<int>& flag) : m_flag(flag), m_before(flag.exchange(1)) {}
  ~FlagScope() { m_flag = m_before; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  std::atomic<int>& m_flag;
  int m_before;
};

}  // namespace

int RunInitTools(const std::vector<std::string>& pageClasses, QWidget* parent, const SheetRunner& run) {
  std::vector<CPropertyPage*> pages;
  std::string missing;
  for (const std::string& name : pageClasses) {
    if (CPropertyPage* page = MakePage(name))
      pages.push_back(page);
    else
      missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty())
    AppCounters().AppMessageBox("Init Tools: these service pages are not available: " + missing,
                                MB_OK | MB_ICONEXCLAMATION);
  if (pages.empty()) return 0;
  CPropertySheet sheet(QStringLiteral("Init Tools"), parent);
  for (CPropertyPage* page : pages) sheet.AddPage(page);
  if (!run && NoOneToAnswer()) {
    NoteNotShown("Init Tools");
    return 2;
  }
  ScopedMessageBoxCount modal;
  return run ? run(sheet) : sheet.DoModal();
}

void InstallImportCommands(ShellApp& shell, ImportCommandHooks hooks) {
  CTrevanorApp& app = shell.App();
  SeriesTools::Host host;
  host.chooseFolder = hooks.chooseFolder;
  if (!host.chooseFolder) {
    host.chooseFolder = [&shell](std::string& folder, const std::string& filter) {
      if (NoOneToAnswer()) {
        NoteNotShown("Import Series");
        return false;
      }
      CDirDialog dialog(folder, filter, shell.GetMainFrame());
      if (dialog.exec() != 1) return false;
      folder = dialog.GetPath();
      return true;
    };
  }
  host.documentFolder = [&app] { return app.m_Folders.DocPath(); };
  auto tools = std::make_shared<SeriesTools>(std::move(host));
  CommandTable& commands = shell.Commands();
  commands.Register(travo::cmd::kImportSeries, [tools] { tools->OnImportSeries(); });
  commands.Register(travo::cmd::kRecalculateTvbFiles, [tools] { tools->OnRecalculateTvbFiles(); });
  SheetRunner run = hooks.runSheet;
  commands.Register(travo::cmd::kInitTools,
                    [&shell, run] { RunInitTools(InitToolsPages(), shell.GetMainFrame(), run); });
  commands.Register(travo::cmd::kNewInitTools, [&shell, &app, run] {
    FlagScope scanning(app.m_bServiceDialogOpen);
    RunInitTools(NewInitToolsPages(), shell.GetMainFrame(), run);
  });
}

}  // namespace travo
