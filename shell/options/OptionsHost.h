// travo::options::OptionsHost: the options sheet of the application
// (ShowOptionsDialog). It builds the sheet "Options" from the page table
// (pages left out in viewer mode, the remote-server page only with the
// Remote switch, a page whose class the page registry does not hold left
// out too), opens it on the page asked for or the one shown last, runs it
// with the tick held off, and after OK with a restart request asks
// "Restart software ?"; Yes closes the main window, whose exit then runs
// the restart.
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "options/OptionsContext.h"

class CPropertySheet;
class CTrevanorApp;
class QWidget;

namespace travo::options {

class OptionsHost {
 public:
  // `closeMainWindow` closes the main window later, once the dialog has
  // returned, so that the dialog is not torn down under its own handler.
  OptionsHost(CTrevanorApp& app, std::function<void()> closeMainWindow);
  ~OptionsHost();
  OptionsHost(const OptionsHost&) = delete;
  OptionsHost& operator=(const OptionsHost&) = delete;

  // Runs the sheet: `page` 1 or more opens "COptionsDialogPage<page>",
  // otherwise the page stored in OptionsDialog/"Sheet"; the first page when
  // that one is not in the sheet. 1 for OK, 2 otherwise (also when the
  // sheet is already open).
  int ShowOptionsDialog(int page);

  // The parent of the sheet (the main window); null allowed.
  void SetParentWindow(QWidget* parent) { m_parent = parent; }
  // The pieces the pages use; tests replace them.
  OptionsContext& Context() { return m_context; }
  // The table the sheet takes its pages from (by default Pages()). Kept,
  // not owned.
  void SetPageRegistry(PageRegistry* registry) { m_registry = registry; }
  // The open sheet; null when none.
  CPropertySheet* OpenSheet() const { return m_sheet; }

 private:
  CTrevanorApp& m_app;
  std::function<void()> m_closeMainWindow;
  OptionsContext m_context;
  PageRegistry* m_registry = nullptr;
  QWidget* m_parent = nullptr;
  CPropertySheet* m_sheet = nullptr;
};

}  // namespace travo::options
