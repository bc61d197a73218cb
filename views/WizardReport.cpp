#include "WizardReport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DeviceGeneric.h"
#include "FileUtils.h"
#include "PromptHost.h"
#include "PropertyList.h"
#include "ReportGenerator.h"
#include "StringUtil.h"
#include "services/AppCounters.h"
#include "services/AppGallery.h"
#include "services/AppSettings.h"

namespace {

constexpr int kPageOrder[] = {CWizardReport::kPageDocuments, CWizardReport::kPageMultiple, CWizardReport::kPageTarget,
                              CWizardReport::kPageUserInput, CWizardReport::kPageFinish};

int StackIndex(int page) {
  for (int i = 0; i < static_cast<int>(std::size(kPageOrder)); ++i)
    if (kPageOrder[i] == page) return i;
  return 0;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QPushButton* MakeButton(QWidget* parent, const char* id, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(id));
  // Enter belongs to the dialog (Next), never to the focused button.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QButtonGroup* MakeRadioGroup(QWidget* page, QVBoxLayout* layout, const char* id,
                             std::initializer_list<std::pair<const char*, const char*>> radios) {
  auto* group = new QButtonGroup(page);
  group->setObjectName(QString::fromUtf8(id));
  int value = 0;
  for (const auto& [radioId, text] : radios) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), page);
    radio->setObjectName(QString::fromUtf8(radioId));
    group->addButton(radio, value++);
    layout->addWidget(radio);
  }
  return group;
}

QWidget* MakePage(QStackedWidget* stack, int number, QVBoxLayout*& layout) {
  auto* page = new QWidget(stack);
  page->setObjectName(QStringLiteral("Page%1").arg(number));
  layout = new QVBoxLayout(page);
  stack->addWidget(page);
  return page;
}

void CheckValue(QButtonGroup* group, int value) {
  if (QAbstractButton* button = group->button(value)) {
    button->setChecked(true);
    return;
  }
  // A value of no button: none is shown checked.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

}  // namespace

CWizardReport::CWizardReport(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CWizardReport"));
  setWindowTitle(QStringLiteral("Report Generator"));
  m_opener = [](const std::string& path, const std::string& folder) { ShellOpenFile(path, folder); };
  m_editor = [](const std::string& path, const std::string& folder) { OpenInTextEditor(path, folder); };
  BuildPages();
}

CWizardReport::~CWizardReport() = default;

void CWizardReport::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Report Generator"), this);
  heading->setObjectName(QStringLiteral("Heading"));
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.5);
  heading->setFont(font);
  layout->addWidget(heading);

  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages, 1);
  QVBoxLayout* page = nullptr;

  QWidget* documents = MakePage(m_pages, kPageDocuments, page);
  page->addWidget(new QLabel(QStringLiteral("Choose the documents to use for report generation:"), documents));
  m_documentsGroup = MakeRadioGroup(documents, page, "RadioGroup",
                                    {{"RadioCurrent", "Current document"},
                                     {"RadioGallery", "All gallery documents"},
                                     {"RadioFolder", "All documents contained in a folder"}});
  page->addWidget(new QLabel(QStringLiteral("Choose template:"), documents));
  m_templateSelect = new QComboBox(documents);
  m_templateSelect->setObjectName(QStringLiteral("SelectTemplate"));
  page->addWidget(m_templateSelect);
  auto* templateButtons = new QHBoxLayout;
  QPushButton* edit = MakeButton(documents, "ButtonEdit", "Edit");
  QPushButton* folder = MakeButton(documents, "ButtonFolder", "Open Folder");
  templateButtons->addWidget(edit);
  templateButtons->addWidget(folder);
  templateButtons->addStretch(1);
  page->addLayout(templateButtons);
  page->addStretch(1);
  connect(edit, &QPushButton::clicked, this, [this] { OnButtonEdit(); });
  connect(folder, &QPushButton::clicked, this, [this] { OnButtonFolder(); });

  QWidget* multiple = MakePage(m_pages, kPageMultiple, page);
  page->addWidget(new QLabel(
      QStringLiteral("You selected more than one document. How do you want the result to be stored ?"), multiple));
  m_multipleGroup = MakeRadioGroup(multiple, page, "RadioGroup3",
                                   {{"RadioSingleDoc", "Single PDF File"}, {"RadioGallery", "Multiple PDF Files"}});
  page->addStretch(1);

  QWidget* target = MakePage(m_pages, kPageTarget, page);
  page->addWidget(new QLabel(QStringLiteral("Choose target:"), target));
  m_targetGroup = MakeRadioGroup(
      target, page, "RadioGroup2",
      {{"RadioSameDir", "Same directory as source document"}, {"RadioAskForDir", "Ask for other directory"}});
  page->addStretch(1);

  QWidget* input = MakePage(m_pages, kPageUserInput, page);
  m_userInput = new QWidget(input);
  m_userInput->setObjectName(QStringLiteral("UserInput"));
  new QGridLayout(m_userInput);
  page->addWidget(m_userInput);
  QPushButton* reset = MakeButton(input, "ButtonReset", "Reset to Defaults");
  page->addWidget(reset, 0, Qt::AlignLeft);
  page->addStretch(1);
  connect(reset, &QPushButton::clicked, this, [this] { OnButtonReset(); });

  QWidget* finish = MakePage(m_pages, kPageFinish, page);
  page->addWidget(new QLabel(QStringLiteral("Click FINISH to start report generation."), finish));
  page->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_previousButton = MakeButton(this, "ButtonPrevious", "< Previous");
  m_nextButton = MakeButton(this, "ButtonNext", "Next >");
  QPushButton* cancel = MakeButton(this, "ButtonCancel", "Cancel");
  buttons->addWidget(m_previousButton);
  buttons->addWidget(m_nextButton);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(m_previousButton, &QPushButton::clicked, this, [this] { OnButtonPrevious(); });
  connect(m_nextButton, &QPushButton::clicked, this, [this] { OnButtonNext(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CWizardReport::RunWizard(CPropertyList* settings) {
  m_pSettings = settings;
  m_previousPage = m_currentPage;
  ShowPage();
  travo::ScopedMessageBoxCount modal;
  if (m_runner) return m_runner(*this);
  return exec() == QDialog::Accepted ? travo::IDOK : travo::IDCANCEL;
}

void CWizardReport::ShowPage() {
  switch (m_currentPage) {
    case kPageDocuments: {
      m_whichDocuments = m_pSettings ? m_pSettings->GetInt("WhichDocuments", 0) : 0;
      if (m_whichDocuments == 0 && !m_pCurrentDocument) m_whichDocuments = 1;
      if (m_whichDocuments == 1 && travo::AppGallery().GetGalleryCount() <= 0) m_whichDocuments = 2;
      if (!m_templateFileNames.empty()) {
        const std::string first = FindStringInArray(m_templateFileNames, m_preferredTemplate, 1) >= 0
                                      ? m_preferredTemplate
                                      : m_templateFileNames.front();
        m_selectedTemplate = m_pSettings ? m_pSettings->GetStringEx("TemplateFile", first) : first;
        if (FindStringInArray(m_templateFileNames, m_selectedTemplate, 1) < 0) m_selectedTemplate = first;
      }
      break;
    }
    case kPageMultiple:
      m_multipleDocs = m_pSettings ? m_pSettings->GetInt("MultipleDocs", 0) : 0;
      break;
    case kPageTarget:
      m_whichTarget = m_pSettings ? m_pSettings->GetInt("WhichTarget", 0) : 0;
      break;
    case kPageUserInput:
      if (m_varNames.empty()) m_currentPage = kPageFinish;
      break;
    case kPageFinish:
      break;
    default:
      m_currentPage = kPageDocuments;
      ShowPage();
      return;
  }
  m_pages->setCurrentIndex(StackIndex(m_currentPage));
  m_nextButton->setText(m_currentPage == kPageFinish ? QStringLiteral("Finish >") : QStringLiteral("Next >"));
  OnPageShown();
  DoDataExchange(false);
}

void CWizardReport::OnPageShown() {
  if (m_currentPage == kPageDocuments) {
    m_templateSelect->clear();
    for (size_t i = 0; i < m_templateFileNames.size(); ++i) {
      const std::string& name = i < m_templateLongNames.size() ? m_templateLongNames[i] : m_templateFileNames[i];
      m_templateSelect->addItem(Q(name), Q(m_templateFileNames[i]));
    }
  } else if (m_currentPage == kPageUserInput) {
    auto* grid = static_cast<QGridLayout*>(m_userInput->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (size_t i = 0; i < m_varNames.size(); ++i) {
      const int row = static_cast<int>(i);
      grid->addWidget(new QLabel(Q(m_varPrompts[i]), m_userInput), row, 0);
      auto* edit = new QLineEdit(m_userInput);
      edit->setObjectName(Q(m_varNames[i]));
      // About 30 characters wide.
      edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 30);
      grid->addWidget(edit, row, 1);
    }
  }
}

void CWizardReport::DoDataExchange(bool save) {
  if (save) {
    if (m_documentsGroup->checkedId() >= 0) m_whichDocuments = m_documentsGroup->checkedId();
    if (m_targetGroup->checkedId() >= 0) m_whichTarget = m_targetGroup->checkedId();
    if (m_multipleGroup->checkedId() >= 0) m_multipleDocs = m_multipleGroup->checkedId();
    m_selectedTemplate = m_templateSelect->currentIndex() >= 0
                             ? m_templateSelect->currentData().toString().toStdString()
                             : std::string();
  } else {
    CheckValue(m_documentsGroup, m_whichDocuments);
    CheckValue(m_targetGroup, m_whichTarget);
    CheckValue(m_multipleGroup, m_multipleDocs);
    m_templateSelect->setCurrentIndex(m_templateSelect->findData(Q(m_selectedTemplate)));
  }
  if (!m_pSettings || m_currentPage != kPageUserInput) return;
  for (size_t i = 0; i < m_varNames.size(); ++i) {
    const std::string& name = m_varNames[i];
    std::string value = m_pSettings->Find(name) ? m_pSettings->GetStringEx(name) : m_varDefaults[i];
    // An operator left empty before is filled from Options once it names one.
    if (value.empty() && travo::EqualNoCase(name, kOperatorVariable)) value = m_varDefaults[i];
    if (auto* edit = m_userInput->findChild<QLineEdit*>(Q(name), Qt::FindDirectChildrenOnly)) {
      if (save)
        value = edit->text().toStdString();
      else
        edit->setText(Q(value));
    }
    m_pSettings->SetString(name, value);
  }
}

void CWizardReport::OnButtonNext() {
  m_previousPage = m_currentPage;
  DoDataExchange(true);
  switch (m_currentPage) {
    case kPageDocuments: {
      if (m_pSettings) {
        m_pSettings->SetInt("WhichDocuments", m_whichDocuments);
        m_pSettings->SetString("TemplateFile", m_selectedTemplate);
      }
      if (m_whichDocuments == 0 && !m_pCurrentDocument) {
        travo::AppCounters().AppMessageBox(
            "No document selected. Please open document before starting the report generator.", travo::MB_OK);
        ShowPage();
        return;
      }
      if (m_whichDocuments == 1 && travo::AppGallery().GetGalleryCount() <= 0) {
        travo::AppCounters().AppMessageBox(
            "No documents in gallery. Please open document(s) before starting the report generator.", travo::MB_OK);
        ShowPage();
        return;
      }
      CReportGenerator::ReadUserDialog(m_selectedTemplate, m_varPrompts, m_varNames, m_varDefaults);
      // An operator the template leaves open is the one named in Options.
      for (size_t i = 0; i < m_varNames.size() && i < m_varDefaults.size(); ++i)
        if (travo::EqualNoCase(m_varNames[i], kOperatorVariable) && m_varDefaults[i].empty())
          m_varDefaults[i] = travo::AppSettings().GetSettingString("", "SnpOperator", "");
      m_currentPage = m_whichDocuments <= 0 ? kPageUserInput : kPageMultiple;
      break;
    }
    case kPageMultiple:
      if (m_pSettings) m_pSettings->SetInt("MultipleDocs", m_multipleDocs);
      m_currentPage = m_multipleDocs == 0 ? kPageUserInput : kPageTarget;
      break;
    case kPageTarget:
      if (m_pSettings) m_pSettings->SetInt("WhichTarget", m_whichTarget);
      m_currentPage = kPageUserInput;
      break;
    case kPageUserInput: {
      std::string names;
      for (size_t i = 0; i < m_varNames.size(); ++i) names += (i ? ";" : "") + m_varNames[i];
      if (m_pSettings) m_pSettings->SetString("UserDialogVarNames", names);
      m_currentPage = kPageFinish;
      break;
    }
    case kPageFinish:
      accept();
      return;
    default:
      m_currentPage = kPageDocuments;
      break;
  }
  ShowPage();
}

void CWizardReport::OnButtonPrevious() {
  if (m_currentPage == kPageTarget) {
    m_currentPage = kPageMultiple;
  } else if (m_currentPage == kPageUserInput || m_currentPage == kPageFinish) {
    // Back to where Next was last pressed. After going back from the finish
    // page to the user variables that is the page itself; then the page
    // before it on the way forward, so that Previous never stands still.
    int page = m_previousPage;
    if (page >= m_currentPage) {
      const int beforeInput =
          m_whichDocuments <= 0 ? kPageDocuments : (m_multipleDocs == 0 ? kPageMultiple : kPageTarget);
      page = m_currentPage == kPageFinish && !m_varNames.empty() ? kPageUserInput : beforeInput;
    }
    m_currentPage = page;
  } else {
    m_currentPage = kPageDocuments;
  }
  ShowPage();
}

void CWizardReport::OnButtonReset() {
  if (!m_pSettings || m_currentPage != kPageUserInput) return;
  for (size_t i = 0; i < m_varNames.size(); ++i) m_pSettings->SetString(m_varNames[i], m_varDefaults[i]);
  DoDataExchange(false);
}

void CWizardReport::OnButtonEdit() {
  DoDataExchange(true);
  if (m_editor) m_editor(CReportGenerator::TemplateFile(m_selectedTemplate), CReportGenerator::GetTemplateFolder());
}

void CWizardReport::OnButtonFolder() {
  const std::string folder = CReportGenerator::GetTemplateFolder();
  if (m_opener) m_opener(folder, folder);
}

void CWizardReport::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnButtonNext();
    return;
  }
  QDialog::keyPressEvent(event);
}
