/*
 * Drives CWizardReport with scripts in place of a user and checks the pages it visits, the values
 * it leaves in g_ReportSettings and the message boxes it raises. A test sets the wizard's public
 * members and any stored settings first, because RunWizard prepares the pages from them, and then
 * hands Run a script that clicks the real buttons by id. Next and Previous note the page reached
 * after their click, so m_pages reads as the route taken. The settings are global and shared by
 * all wizards in a test, so a test that runs several cases clears or overwrites the keys it
 * depends on before each run.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <map>

#include "HtmlReportDevice.h"
#include "ReportSettings.h"
#include "ReportUiTestSupport.h"
#include "WizardReport.h"
#include "services/AppSettings.h"

namespace {

using travo::test::Click;
using travo::test::Element;
using travo::test::HtmlReportDevice;

// m_device is declared before m_wizard and so is destroyed after it, which keeps
// m_pCurrentDocument valid for the wizard's whole life. The base fixture has already set the home
// folder and written the templates when the wizard is constructed.
class WizardReportTest : public travo::test::ReportUiFixture {
 protected:
  // The two lists run in parallel: entry i of the long names is the label for entry i of the file
  // names. The file names match the templates the base fixture writes to disk.
  WizardReportTest() {
    m_wizard.m_templateFileNames = {"plain.xml", "vars.xml"};
    m_wizard.m_templateLongNames = {"Plain", "With variables"};
  }
  // Runs the wizard with a script; records the page after every step.
  int Run(std::function<void(CWizardReport&)> script) {
    // Script turns the dialog's result into 1 for Accepted and 2 for anything else, so a script
    // that cancels or simply stops does not yield 1.
    m_wizard.SetRunner(travo::test::Script(std::move(script)));
    return m_wizard.RunWizard(&g_ReportSettings());
  }
  // The page is read after the click. A refused step therefore records the same page again, and
  // the final click on page 10 records a second 10.
  void Next() {
    Click(m_wizard, "ButtonNext");
    m_pages.push_back(m_wizard.GetCurrentPage());
  }
  void Previous() {
    Click(m_wizard, "ButtonPrevious");
    m_pages.push_back(m_wizard.GetCurrentPage());
  }
  // Selects by the item's data, which is the file name, not by the long name on display. The name
  // must be in m_templateFileNames: findData gives -1 for an unknown one, and that would clear the
  // selection.
  void ChooseTemplate(const char* file) {
    auto* select = Element<QComboBox>(m_wizard, "SelectTemplate", 0);
    select->setCurrentIndex(select->findData(QString::fromUtf8(file)));
  }
  // Searches page 3 alone and returns null while no input of that name exists there, so call it
  // after the step that leads to the variables.
  QLineEdit* Input(const char* name) { return Element<QLineEdit>(m_wizard, name, 3); }

  HtmlReportDevice m_device;
  CWizardReport m_wizard;
  std::vector<int> m_pages;
};

TEST_F(WizardReportTest, CurrentDocumentFlowStoresTheUserVariables) {
  m_wizard.m_pCurrentDocument = &m_device;
  const int result = Run([this](CWizardReport& w) {
    EXPECT_TRUE(Element<QRadioButton>(w, "RadioCurrent", 0)->isChecked());
    ChooseTemplate("vars.xml");
    Next();
    // The table holds one input per variable, showing its default.
    ASSERT_NE(Input("Operator"), nullptr);
    EXPECT_EQ(Input("Operator")->text(), "Ann");
    Input("Batch")->setText("B-42");
    Next();
    EXPECT_EQ(Element<QPushButton>(w, "ButtonNext")->text(), "Finish >");
    Next();
  });
  EXPECT_EQ(result, 1);
  // With the current document chosen, pages 1 and 2 are skipped: 0 -> 3 -> 10, and the last entry
  // is the finishing click, which closes the wizard without changing the page.
  EXPECT_EQ(m_pages, (std::vector<int>{3, 10, 10}));
  CPropertyList& settings = g_ReportSettings();
  // The fallback of -1 is no valid choice, so a key that was never stored fails the check instead
  // of passing as 0.
  EXPECT_EQ(settings.GetInt("WhichDocuments", -1), 0);
  EXPECT_EQ(settings.GetStringEx("TemplateFile"), "vars.xml");
  EXPECT_EQ(settings.GetStringEx("UserDialogVarNames"), "Operator;Batch");
  EXPECT_EQ(settings.GetStringEx("Operator"), "Ann");  // a default that was shown is stored
  EXPECT_EQ(settings.GetStringEx("Batch"), "B-42");
}

// What the user typed on the variables page stays for the next report, of
// another document too, and in the saved report settings: the next run
// starts with the last values.
TEST_F(WizardReportTest, TypedValuesStayForTheNextDocumentsReportAndInTheSavedSettings) {
  m_wizard.m_pCurrentDocument = &m_device;
  ASSERT_EQ(Run([this](CWizardReport&) {
              ChooseTemplate("vars.xml");
              Next();
              Input("Operator")->setText("Grace");
              Input("Batch")->setText("Fibre 7");
              Next();
              Next();
            }),
            1);

  HtmlReportDevice other;
  // A second wizard shares no widgets with the first, so the typed values can reach it only
  // through g_ReportSettings.
  CWizardReport next;
  next.m_templateFileNames = {"plain.xml", "vars.xml"};
  next.m_pCurrentDocument = &other;
  std::map<std::string, std::string> shown;
  // Next() and Input() are bound to m_wizard, so this script clicks and looks up on its own wizard
  // directly.
  next.SetRunner(travo::test::Script([&](CWizardReport& w) {
    Click(w, "ButtonNext");
    for (const char* name : {"Operator", "Batch"})
      if (auto* input = Element<QLineEdit>(w, name, 3)) shown[name] = input->text().toStdString();
    Click(w, "ButtonNext");
    Click(w, "ButtonNext");
  }));
  ASSERT_EQ(next.RunWizard(&g_ReportSettings()), 1);
  EXPECT_EQ(shown, (std::map<std::string, std::string>{{"Batch", "Fibre 7"}, {"Operator", "Grace"}}));

  const std::string file = m_dir.File("ReportSettings.cfg");
  ASSERT_EQ(SaveReportSettings(file.c_str()), 0);
  // Emptied between save and load, so that the values checked below can only have come from the
  // file.
  g_ReportSettings().RemoveAll();
  ASSERT_EQ(LoadReportSettings(file.c_str()), 0);
  EXPECT_EQ(g_ReportSettings().GetStringEx("Operator"), "Grace");
  EXPECT_EQ(g_ReportSettings().GetStringEx("Batch"), "Fibre 7");
}

TEST_F(WizardReportTest, GalleryFlowAsksForMultipleAndTarget) {
  m_gallery.AddGallery(&m_device, nullptr);
  g_ReportSettings().SetInt("WhichDocuments", 1);
  const int result = Run([this](CWizardReport& w) {
    EXPECT_TRUE(Element<QRadioButton>(w, "RadioGallery", 0)->isChecked());
    ChooseTemplate("vars.xml");
    Next();
    // The id RadioGallery occurs on page 0 as well, so the page number decides which button is
    // clicked.
    Click(w, "RadioGallery", 1);  // "Multiple PDF Files"
    Next();
    Click(w, "RadioAskForDir", 2);
    Next();
    Next();
    Next();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(m_pages, (std::vector<int>{1, 2, 3, 10, 10}));
  EXPECT_EQ(g_ReportSettings().GetInt("MultipleDocs", -1), 1);
  EXPECT_EQ(g_ReportSettings().GetInt("WhichTarget", -1), 1);
  EXPECT_EQ(g_ReportSettings().GetStringEx("UserDialogVarNames"), "Operator;Batch");
}

TEST_F(WizardReportTest, PageZeroFallsBackToWhatExists) {
  struct Case {
    bool current;
    bool gallery;
    int stored;
    const char* checked;
  } cases[] = {
      {false, false, 0, "RadioFolder"},  // no view, no gallery
      {true, false, 1, "RadioFolder"},   // gallery chosen last time, now empty
      {false, true, 0, "RadioGallery"},
      {true, true, 2, "RadioFolder"},
  };
  for (const Case& c : cases) {
    CWizardReport wizard;
    wizard.m_templateFileNames = {"plain.xml"};
    // Each case gets its own gallery, so a document added for one case does not count in the next.
    travo::RecordingAppGallery gallery;
    travo::ScopedAppGallery scoped(gallery);
    if (c.gallery) gallery.AddGallery(&m_device, nullptr);
    wizard.m_pCurrentDocument = c.current ? &m_device : nullptr;
    g_ReportSettings().SetInt("WhichDocuments", c.stored);
    // This runner touches nothing, so the check below sees page 0 just as RunWizard prepared it
    // from the stored choice and the documents at hand.
    wizard.SetRunner([](CWizardReport&) { return 2; });
    wizard.RunWizard(&g_ReportSettings());
    EXPECT_TRUE(Element<QRadioButton>(wizard, c.checked, 0)->isChecked()) << c.checked << " " << c.stored;
  }
}

TEST_F(WizardReportTest, MissingDocumentsKeepTheUserOnPageZero) {
  Run([this](CWizardReport& w) {
    Click(w, "RadioCurrent", 0);
    Next();
    Click(w, "RadioGallery", 0);
    Next();
    Click(w, "ButtonCancel");
  });
  // Both steps are refused, since neither a current document nor a gallery entry was set up; each
  // leaves the wizard on page 0 and adds one message box, in the order of the clicks.
  EXPECT_EQ(m_pages, (std::vector<int>{0, 0}));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "No document selected. Please open document before starting the report generator.",
                         "No documents in gallery. Please open document(s) before starting the report generator."}));
  EXPECT_EQ(m_wizard.result(), QDialog::Rejected);
}

TEST_F(WizardReportTest, PreviousRetracesTheWay) {
  m_wizard.m_pCurrentDocument = &m_device;
  m_gallery.AddGallery(&m_device, nullptr);
  Run([this](CWizardReport& w) {
    // A template without variables: 0 -> 10, back to 0.
    ChooseTemplate("plain.xml");
    Next();
    Previous();
    // Gallery, one PDF per document, with variables: 0 -> 1 -> 2 -> 3 -> 10.
    Click(w, "RadioGallery", 0);
    ChooseTemplate("vars.xml");
    Next();
    Click(w, "RadioGallery", 1);
    Next();
    Next();
    Next();
    Previous();
    // From the variables after coming back from the finish page, on back
    // along the way instead of standing still.
    Previous();
    Previous();
    Previous();
    Click(w, "ButtonCancel");
  });
  // In parts: 10, 0 is the plain template there and back; 1, 2, 3, 10 is the gallery route; 3, 2,
  // 1, 0 retraces it. The first route must not linger, or Previous from page 3 would not lead
  // through 2 and 1.
  EXPECT_EQ(m_pages, (std::vector<int>{10, 0, 1, 2, 3, 10, 3, 2, 1, 0}));
}

TEST_F(WizardReportTest, ResetPutsTheDefaultsBack) {
  m_wizard.m_pCurrentDocument = &m_device;
  // Typed in an earlier report.
  g_ReportSettings().SetString("Operator", "Bob");
  Run([this](CWizardReport& w) {
    ChooseTemplate("vars.xml");
    Next();
    EXPECT_EQ(Input("Operator")->text(), "Bob");  // the stored value wins over the default
    Input("Batch")->setText("typed");
    Click(w, "ButtonReset", 3);
    EXPECT_EQ(Input("Operator")->text(), "Ann");
    EXPECT_EQ(Input("Batch")->text(), "B-1");
    Click(w, "ButtonCancel");
  });
  // The wizard was cancelled, yet Bob is gone: the reset values reach the settings without the
  // finish step.
  EXPECT_EQ(g_ReportSettings().GetStringEx("Operator"), "Ann");
  EXPECT_EQ(g_ReportSettings().GetStringEx("Batch"), "B-1");
  // What Next stored before the cancel stays.
  EXPECT_EQ(g_ReportSettings().GetStringEx("TemplateFile"), "vars.xml");
}

// A remembered template that is not listed gives way to the one made for
// the document (the batch's preferred template), else to the first listed;
// one that is listed stays the user's choice.
TEST_F(WizardReportTest, StoredTemplateMustStillBeListed) {
  // The first row shows that the match ignores case and that GetSelectedTemplate keeps the stored
  // spelling. The last row shows that a preferred template must be listed too, otherwise the first
  // entry is taken.
  struct Case {
    const char* stored;
    const char* preferred;
    const char* shown;
  } cases[] = {{"VARS.XML", "", "VARS.XML"},
               {"gone.xml", "", "plain.xml"},
               {nullptr, "", "plain.xml"},
               {nullptr, "vars.xml", "vars.xml"},
               {"gone.xml", "vars.xml", "vars.xml"},
               {"plain.xml", "vars.xml", "plain.xml"},
               {nullptr, "unlisted.xml", "plain.xml"}};
  for (const Case& c : cases) {
    CWizardReport wizard;
    wizard.m_templateFileNames = {"plain.xml", "vars.xml"};
    wizard.m_templateLongNames = {"Plain", "With variables"};
    wizard.m_preferredTemplate = c.preferred;
    g_ReportSettings().RemoveAll();
    if (c.stored) g_ReportSettings().SetString("TemplateFile", c.stored);
    wizard.SetRunner([](CWizardReport&) { return 2; });
    wizard.RunWizard(&g_ReportSettings());
    EXPECT_EQ(wizard.GetSelectedTemplate(), c.shown) << (c.stored ? c.stored : "none") << " " << c.preferred;
    auto* select = Element<QComboBox>(wizard, "SelectTemplate", 0);
    ASSERT_EQ(select->count(), 2);
    EXPECT_EQ(select->itemText(1), "With variables");
    EXPECT_EQ(select->itemData(1).toString(), "vars.xml");
  }
}

// A template that leaves its Operator open shows the operator named in
// Options, also where an empty one was stored before; a typed one stays.
TEST_F(WizardReportTest, AnOpenOperatorComesFromOptions) {
  travo::test::WriteText(m_dir.File("ReportTemplates/open.xml"),
                         "<ReportTemplate><Info/><UserDialog><Input Name='Operator' Prompt='Operator' Default=''/>"
                         "</UserDialog></ReportTemplate>");
  travo::RecordingAppSettings options;
  travo::ScopedAppSettings scopedOptions{options};
  options.WriteSettingString("", "SnpOperator", "Grace");
  struct Case {
    const char* stored;  // null: none
    const char* shown;
  } cases[] = {{nullptr, "Grace"}, {"", "Grace"}, {"Ada", "Ada"}};
  for (const Case& c : cases) {
    // Cleared for each case, or the Operator stored by the previous run would stand in for the
    // "none" case.
    g_ReportSettings().RemoveAll();
    CWizardReport wizard;
    wizard.m_templateFileNames = {"open.xml"};
    wizard.m_pCurrentDocument = &m_device;
    // Typed in an earlier report.
    if (c.stored) g_ReportSettings().SetString("Operator", c.stored);
    // The dash marks an input that was never found, which an empty text could not be told apart
    // from otherwise.
    std::string shown = "-";
    wizard.SetRunner(travo::test::Script([&](CWizardReport& w) {
      Click(w, "ButtonNext");
      if (auto* input = Element<QLineEdit>(w, "Operator", 3)) shown = input->text().toStdString();
    }));
    wizard.RunWizard(&g_ReportSettings());
    EXPECT_EQ(shown, c.shown) << (c.stored ? c.stored : "none");
  }
}

TEST_F(WizardReportTest, EditOpensTheTemplateInTheEditorAndOpenFolderTheFolder) {
  std::vector<std::string> opened;
  // Both callbacks only record their arguments, so no outside program starts, and the shared list
  // also proves the order of the calls. They must be set before Run.
  m_wizard.SetOpener(
      [&](const std::string& path, const std::string& folder) { opened.push_back("open " + path + " in " + folder); });
  m_wizard.SetEditor(
      [&](const std::string& path, const std::string& folder) { opened.push_back("edit " + path + " in " + folder); });
  const std::string folder = m_dir.File("ReportTemplates");
  Run([this](CWizardReport& w) {
    ChooseTemplate("vars.xml");
    Click(w, "ButtonEdit", 0);
    Click(w, "ButtonFolder", 0);
  });
  // The chosen file is passed with its full path below the template folder; for the folder button,
  // path and folder are the same.
  EXPECT_EQ(opened, (std::vector<std::string>{"edit " + folder + "/vars.xml in " + folder,
                                              "open " + folder + " in " + folder}));
}

TEST_F(WizardReportTest, EnterGoesToTheNextPage) {
  m_wizard.m_pCurrentDocument = &m_device;
  const int result = Run([this](CWizardReport& w) {
    ChooseTemplate("plain.xml");
    // The keys go to the dialog itself, not to a button. Return takes the plain template from page
    // 0 straight to 10, and Enter, the keypad key, then finishes, which gives the result 1.
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(w.GetCurrentPage(), 10);
    QTest::keyClick(&w, Qt::Key_Enter);
  });
  EXPECT_EQ(result, 1);
}

}  // namespace
