#include "GenericDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DialogLogic.h"
#include "PromptHost.h"
#include "QtText.h"
#include "layout/TextFit.h"
#include "services/AppEnvironment.h"
#include "services/AppSettings.h"

using travo::FromQString;
using travo::ToDisplayText;
using travo::ToQString;

namespace {

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Dialogs are filled from their members when they open, before they are
// sized, so that hidden rows take no room.
bool Opening(const QWidget* dialog, bool visible) { return visible && !dialog->isVisible(); }

}  // namespace

// ---------------------------------------------------------------------------

CGenericInputDialog::CGenericInputDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Input");
  auto* layout = new QVBoxLayout(this);
  m_promptLabel = new QLabel(this);
  m_promptLabel->setObjectName("prompt");
  m_promptLabel->setWordWrap(true);
  layout->addWidget(m_promptLabel);

  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    m_labels[i] = new QLabel(this);
    m_labels[i]->setObjectName(QString("label%1").arg(i));
    m_edits[i] = new CEditFormat(this);
    m_edits[i]->setObjectName(QString("field%1").arg(i));
    m_labels[i]->setBuddy(m_edits[i]);
    grid->addWidget(m_labels[i], i, 0);
    grid->addWidget(m_edits[i], i, 1);
  }
  for (int i = 0; i < 2; ++i) {
    m_comboLabelWidgets[i] = new QLabel(this);
    m_comboLabelWidgets[i]->setObjectName(QString("comboLabel%1").arg(i));
    m_combos[i] = new QComboBox(this);
    m_combos[i]->setObjectName(QString("combo%1").arg(i));
    m_comboLabelWidgets[i]->setBuddy(m_combos[i]);
    grid->addWidget(m_comboLabelWidgets[i], 4 + i, 0);
    grid->addWidget(m_combos[i], 4 + i, 1);
  }
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  QDialogButtonBox* buttons = OkCancelButtons(this);
  m_helpButton = buttons->addButton(QDialogButtonBox::Help);
  m_helpButton->setObjectName("help");
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { OnHelp(); });
  layout->addWidget(buttons);
}

void CGenericInputDialog::setVisible(bool visible) {
  if (Opening(this, visible)) {
    InitDialog();
    // The caller's title names the form: the window is as wide as it needs.
    travo::FitWindowToTitle(*this);
  }
  QDialog::setVisible(visible);
}

void CGenericInputDialog::InitDialog() {
  travo::IAppSettings& settings = travo::AppSettings();
  m_promptLabel->setText(ToDisplayText(m_prompt));
  for (int i = 0; i < 4; ++i) {
    bool shown = !m_fieldLabels[i].empty();
    m_labels[i]->setVisible(shown);
    m_edits[i]->setVisible(shown);
    if (!shown) continue;
    m_labels[i]->setText(ToQString(m_fieldLabels[i]));
    if (!m_profileSection.empty() && m_remember[i])
      Field(i).SetText(travo::RememberedFieldText(settings, m_profileSection, i, true, Field(i).GetText()));
  }
  for (int i = 0; i < 2; ++i) {
    bool shown = !m_comboLabels[i].empty();
    m_comboLabelWidgets[i]->setVisible(shown);
    m_combos[i]->setVisible(shown);
    m_combos[i]->clear();
    if (!shown) continue;
    m_comboLabelWidgets[i]->setText(ToQString(m_comboLabels[i]));
    for (const std::string& item : travo::SplitComboItems(m_comboItems[i])) m_combos[i]->addItem(ToQString(item));
    int wanted = travo::RememberedComboSelection(settings, m_profileSection, i, m_comboSelections[i]);
    m_combos[i]->setCurrentIndex(travo::ValidSelection(wanted, m_combos[i]->count()));
  }
  m_helpButton->setVisible(m_helpId != 0);
}

void CGenericInputDialog::OnHelp() { travo::AppEnvironment().ShowContextHelp(m_helpId); }

void CGenericInputDialog::accept() {
  travo::IAppSettings& settings = travo::AppSettings();
  for (int i = 0; i < 4; ++i)
    travo::RememberFieldText(settings, m_profileSection, i, m_remember[i] != 0, Field(i).GetText());
  for (int i = 0; i < 2; ++i) {
    m_comboSelections[i] = m_combos[i]->currentIndex();
    travo::RememberComboSelection(settings, m_profileSection, i, m_comboSelections[i]);
  }
  done(travo::IDOK);
}

void CGenericInputDialog::reject() { done(travo::IDCANCEL); }

int InputStringBox(const std::string& label, std::string& value, QWidget* parent) {
  CGenericInputDialog dialog(parent);
  dialog.m_fieldLabels[0] = label + ":";
  dialog.Field(0).SetText(value);
  value.clear();
  if (dialog.exec() != travo::IDOK) return travo::IDCANCEL;
  value = dialog.Field(0).GetText();
  return travo::IDOK;
}

// ---------------------------------------------------------------------------

CGenericInputSingle::CGenericInputSingle(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Input");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_labelWidget = new QLabel(this);
  m_labelWidget->setObjectName("label");
  m_edit = new CEditFormat("%s", this);
  m_edit->setObjectName("field");
  m_labelWidget->setBuddy(m_edit);
  row->addWidget(m_labelWidget);
  row->addWidget(m_edit, 1);
  layout->addLayout(row);
  layout->addWidget(OkCancelButtons(this));
}

void CGenericInputSingle::setVisible(bool visible) {
  if (Opening(this, visible)) {
    m_labelWidget->setText(ToQString(m_label));
    travo::FitWindowToTitle(*this);
  }
  QDialog::setVisible(visible);
}

void CGenericInputSingle::accept() {
  m_edit->GetText();
  done(travo::IDOK);
}

void CGenericInputSingle::reject() { done(travo::IDCANCEL); }

// ---------------------------------------------------------------------------

CGenericListDialog::CGenericListDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQString(m_title));
  auto* layout = new QVBoxLayout(this);
  m_list = new QTreeWidget(this);
  m_list->setObjectName("list");
  m_list->setRootIsDecorated(false);
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({" "});
  layout->addWidget(m_list);
  layout->addWidget(OkCancelButtons(this));
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblclk(); });
}

CGenericListDialog::~CGenericListDialog() {
  if (!m_focusBefore) return;
  m_focusBefore->activateWindow();
  m_focusBefore->setFocus();
}

void CGenericListDialog::setVisible(bool visible) {
  if (Opening(this, visible)) InitDialog();
  QDialog::setVisible(visible);
}

void CGenericListDialog::InitDialog() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && !isAncestorOf(focus)) m_focusBefore = focus;
  m_list->clear();
  m_list->setSelectionMode(m_singleSelection ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
  for (const std::string& item : m_items) new QTreeWidgetItem(m_list, QStringList{ToQString(item)});
  setWindowTitle(ToQString(m_title));
  // The prompt is the window's title: the window is as wide as it needs.
  travo::FitWindowToTitle(*this);
  if (m_selection >= 0 && m_selection < static_cast<int>(m_items.size())) {
    QTreeWidgetItem* row = m_list->topLevelItem(m_selection);
    row->setSelected(true);
    m_list->setCurrentItem(row);
  }
}

int CGenericListDialog::GetSelectedCount() const { return static_cast<int>(m_list->selectedItems().size()); }

void CGenericListDialog::accept() {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : m_list->selectedItems()) rows.push_back(m_list->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  m_selection = rows.empty() ? -1 : rows.front();
  m_selectedCount = static_cast<int>(rows.size());
  if (rows.empty()) return;
  m_selectedRows.insert(m_selectedRows.end(), rows.begin(), rows.end());
  done(travo::IDOK);
}

void CGenericListDialog::reject() { done(travo::IDCANCEL); }

void CGenericListDialog::OnListDblclk() { accept(); }

// ---------------------------------------------------------------------------

CGenericTextDialog::CGenericTextDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Info");
  auto* layout = new QVBoxLayout(this);
  m_edit = new QPlainTextEdit(this);
  m_edit->setObjectName("text");
  m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(m_edit);
  layout->addWidget(OkCancelButtons(this));
  resize(560, 400);
}

// The desktop's fixed font, unless the font it names is not one of fixed
// pitch (some monospaced families do not declare it): then the first
// family that does.
QFont CGenericTextDialog::FixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(font).fixedPitch()) return font;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    font.setFamily(family);
    if (QFontInfo(font).fixedPitch()) break;
  }
  return font;
}

void CGenericTextDialog::showEvent(QShowEvent* event) {
  // After sizing: the edit scrolls to the end of the text in its real size.
  if (!event->spontaneous()) {
    setWindowTitle(ToQString(m_title));
    m_edit->setFont(FixedPitchFont());
    m_edit->setPlainText(ToDisplayText(m_text));
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
  }
  QDialog::showEvent(event);
}

void CGenericTextDialog::accept() {
  QString text = m_edit->toPlainText();
  // The edit keeps "\n" alone; a text that came with "\r\n" goes back so.
  if (m_text.find("\r\n") != std::string::npos) text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  m_text = FromQString(text);
  done(travo::IDOK);
}

void CGenericTextDialog::reject() { done(travo::IDCANCEL); }
