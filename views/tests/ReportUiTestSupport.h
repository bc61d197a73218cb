// Shared by the report wizard and batch tests: a template folder of its own,
// the report settings emptied, a fake gallery, recorded message boxes, and
// a scripted way through the wizard's pages.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PropertyList.h"
#include "ReportSettings.h"
#include "TestSupport.h"
#include "WizardReport.h"
#include "services/AppCounters.h"
#include "services/AppGallery.h"

namespace travo::test {

inline const char* kVarsTemplate =
    "<ReportTemplate><Info><Value Name='LongName' Type='string'>With variables</Value></Info><UserDialog>"
    "<Input Name='Operator' Prompt='Operator:' Default='Ann'/>"
    "<Input Name='Batch' Prompt='Batch:' Default='B-1'/>"
    "</UserDialog></ReportTemplate>";
inline const char* kPlainTemplate = "<ReportTemplate><Info/></ReportTemplate>";

class ReportUiFixture : public ::testing::Test {
 protected:
  ReportUiFixture() : m_home("TRAVO_HOME", m_dir.Path().string()) {
    std::filesystem::create_directories(m_dir.Path() / "ReportTemplates");
    WriteText(m_dir.File("ReportTemplates/vars.xml"), kVarsTemplate);
    WriteText(m_dir.File("ReportTemplates/plain.xml"), kPlainTemplate);
    g_ReportSettings().RemoveAll();
  }
  ~ReportUiFixture() override { g_ReportSettings().RemoveAll(); }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : m_counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir m_dir;
  ScopedEnv m_home;
  RecordingAppCounters m_counters;
  ScopedAppCounters m_scopedCounters{m_counters};
  RecordingAppGallery m_gallery;
  ScopedAppGallery m_scopedGallery{m_gallery};
};

// The widget of that id on a page ("Page0" ...), or on the dialog.
template <class T>
T* Element(CWizardReport& wizard, const char* id, int page = -1) {
  QObject* scope = &wizard;
  if (page >= 0) scope = wizard.findChild<QWidget*>(QStringLiteral("Page%1").arg(page));
  return scope ? scope->findChild<T*>(QString::fromUtf8(id)) : nullptr;
}

inline void Click(CWizardReport& wizard, const char* id, int page = -1) {
  auto* button = Element<QAbstractButton>(wizard, id, page);
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

// The wizard's result after a script ran on it.
inline CWizardReport::Runner Script(std::function<void(CWizardReport&)> script) {
  return [script](CWizardReport& wizard) {
    script(wizard);
    return wizard.result() == QDialog::Accepted ? 1 : 2;
  };
}

}  // namespace travo::test
