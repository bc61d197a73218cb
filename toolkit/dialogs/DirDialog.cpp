#include "dialogs/DirDialog.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "DialogLogic.h"
#include "PromptHost.h"
#include "QtText.h"
#include "layout/ControlId.h"
#include "services/AppCounters.h"

using travo::FolderCheck;
using travo::FolderRequest;
using travo::FolderVerdict;
using travo::FromQString;
using travo::ToQString;

// --- CDirEdit

CDirEdit::CDirEdit(CDirDialog* dialog) : QLineEdit(dialog), m_dialog(dialog) {}

bool CDirEdit::event(QEvent* e) {
  // The edit wants every key: Tab must not move the focus before it is seen.
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      keyPressEvent(key);
      return true;
    }
  }
  return QLineEdit::event(e);
}

void CDirEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Tab:
      if (QPushButton* open = m_dialog->OpenButton()) open->setFocus(Qt::TabFocusReason);
      e->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();
      m_dialog->OnEditEnter();
      return;
    case Qt::Key_Delete:
      QLineEdit::keyPressEvent(e);
      m_dialog->OnEditTyped(false);
      return;
    case Qt::Key_Backspace:
      QLineEdit::keyPressEvent(e);
      m_dialog->OnEditTyped(false);
      return;
    case Qt::Key_Escape:
      QLineEdit::keyPressEvent(e);
      return;
    default: {
      QLineEdit::keyPressEvent(e);
      const QString typed = e->text();
      // A typed character may complete a name; a control character (a
      // paste, say) may only move the dialog.
      if (!typed.isEmpty()) m_dialog->OnEditTyped(typed.front().isPrint());
      return;
    }
  }
}

// --- CDirDialog

CDirDialog::CDirDialog(const std::string& initialFolder, const std::string& filter, QWidget* parent)
    : QFileDialog(parent), m_initialFolder(initialFolder), m_filter(filter.empty() ? kDefaultFilter : filter) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setWindowTitle(QStringLiteral("Select Folder"));
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  for (const std::string& f : travo::FileDialogNameFilters(m_filter)) filters << ToQString(f);
  if (!filters.isEmpty()) setNameFilters(filters);
  if (!m_initialFolder.empty()) setDirectory(ToQString(m_initialFolder));

  setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
  auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));

  m_edit = new CDirEdit(this);
  m_edit->setObjectName(QStringLiteral("folderEdit"));
  travo::SetControlId(m_edit, kFolderEditId);
  m_edit->setFont(font());
  m_edit->setText(ToQString(m_initialFolder));
  QLayoutItem* replaced = nameEdit && layout() ? layout()->replaceWidget(nameEdit, m_edit) : nullptr;
  if (replaced) {
    delete replaced;  // the layout's item of the old field, handed to us
    nameEdit->hide();
  } else if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(m_edit, grid->rowCount(), 0, 1, -1);
  }
  if (auto* label = findChild<QLabel*>(QStringLiteral("fileNameLabel"))) label->setBuddy(m_edit);

  m_open = new QPushButton(QStringLiteral("Open"), this);
  m_open->setObjectName(QStringLiteral("openButton"));
  travo::SetControlId(m_open, kOpenButtonId);
  m_open->setFont(font());
  m_open->setAutoDefault(true);
  m_open->setDefault(true);
  if (buttons) {
    // Only "Open" ends the dialog with OK, after its checks.
    disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
    buttons->addButton(m_open, QDialogButtonBox::AcceptRole);
    // The box shows its buttons whenever it lays them out again; the file
    // dialog's own accept button must stay hidden all the same.
    for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Open, QDialogButtonBox::Ok}) {
      if (QPushButton* ok = buttons->button(which)) {
        ok->installEventFilter(this);
        ok->hide();
        m_hiddenOk = ok;
      }
    }
  }
  connect(m_open, &QPushButton::clicked, this, [this] { OnOpen(); });

  // Every move into another folder (list, history, path combo, NavigateTo).
  if (auto* model = findChild<QFileSystemModel*>())
    connect(model, &QFileSystemModel::rootPathChanged, this, [this](const QString& path) { OnFolderChange(path); });
  m_path = travo::WithTrailingSlash(CurrentFolder());
}

CDirDialog::~CDirDialog() = default;

bool CDirDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::Show && watched == m_hiddenOk) m_hiddenOk->hide();
  return QFileDialog::eventFilter(watched, e);
}

std::string CDirDialog::CurrentFolder() const {
  const QString path = directory().absolutePath();
  return path.isEmpty() ? std::string() : FromQString(path);
}

void CDirDialog::setVisible(bool visible) {
  QFileDialog::setVisible(visible);
  if (visible) OnFolderChange(directory().absolutePath());
}

void CDirDialog::reject() { done(travo::IDCANCEL); }

void CDirDialog::OnFolderChange(const QString& folder) {
  m_path = travo::WithTrailingSlash(FromQString(folder));
  m_edit->setText(ToQString(m_path));
  m_edit->end(false);
  m_edit->setFocus(Qt::OtherFocusReason);
}

void CDirDialog::NavigateTo(const std::string& path) {
  const QString remembered = m_edit->text();
  const int selectionStart = m_edit->selectionStart();
  const int selectionLength = m_edit->selectionLength();
  const int cursor = m_edit->cursorPosition();
  if (path.empty()) {
    OnFolderChange(directory().absolutePath());
  } else {
    const std::string target = travo::ResolveTypedFolder(path, CurrentFolder());
    if (Fs().KindOf(target) == travo::IFolderSystem::Kind::Folder) {
      setDirectory(ToQString(target));
      OnFolderChange(directory().absolutePath());
    }
  }
  const std::string typed = FromQString(remembered);
  if (!typed.empty() && typed.front() != '.' &&
      Fs().KindOf(travo::ResolveTypedFolder(typed, CurrentFolder())) == travo::IFolderSystem::Kind::Folder) {
    m_edit->setText(remembered);
    if (selectionStart >= 0)
      m_edit->setSelection(selectionStart, selectionLength);
    else
      m_edit->setCursorPosition(cursor);
  } else {
    m_edit->end(false);
  }
}

void CDirDialog::ShowMessage(const std::string& text) {
  travo::ScopedMessageBoxCount count;
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), ToQString(text), QMessageBox::Ok, this);
  box.exec();
  m_edit->setFocus(Qt::OtherFocusReason);
}

bool CDirDialog::AskYesNo(const std::string& text) {
  travo::ScopedMessageBoxCount count;
  QMessageBox box(QMessageBox::Question, windowTitle(), ToQString(text), QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  const bool yes = box.exec() == QMessageBox::Yes;
  m_edit->setFocus(Qt::OtherFocusReason);
  return yes;
}

bool CDirDialog::CreateAfterAsking(const FolderCheck& check, FolderRequest request) {
  if (!AskYesNo(check.message)) return false;
  if (Fs().MakeFolders(check.folder) == 0) return true;
  ShowMessage(travo::FolderCreationFailure(Fs().MediumOf(check.folder), request));
  return false;
}

void CDirDialog::OnOpen() {
  const std::string typed = FromQString(m_edit->text());
  const FolderCheck check = travo::CheckTypedFolder(typed, CurrentFolder(), Fs());
  switch (check.verdict) {
    case FolderVerdict::Refuse:
      ShowMessage(check.message);
      return;
    case FolderVerdict::AskCreate:
      if (!CreateAfterAsking(check, FolderRequest::Open)) return;
      break;
    case FolderVerdict::Accept:
      break;
  }
  NavigateTo(typed);
  done(travo::IDOK);
}

void CDirDialog::OnEditEnter() {
  const std::string typed = FromQString(m_edit->text());
  const FolderCheck check = travo::CheckTypedFolder(typed, CurrentFolder(), Fs());
  switch (check.verdict) {
    case FolderVerdict::Refuse:
      ShowMessage(check.message);
      return;
    case FolderVerdict::AskCreate:
      if (!CreateAfterAsking(check, FolderRequest::EnterInEdit)) return;
      break;
    case FolderVerdict::Accept:
      break;
  }
  NavigateTo(typed);
  if (!m_edit->text().endsWith('/')) m_edit->setText(m_edit->text() + '/');
  m_edit->end(false);
}

void CDirDialog::OnEditTyped(bool mayComplete) {
  const QString text = m_edit->text();
  const std::string typed = FromQString(text);
  if (travo::TypedTextNavigates(typed, CurrentFolder(), Fs())) {
    NavigateTo(typed);
    return;
  }
  if (!mayComplete || m_edit->cursorPosition() != text.size() || m_edit->hasSelectedText()) return;
  const QString rest = ToQString(travo::CompleteFolderName(typed, CurrentFolder(), Fs()));
  if (rest.isEmpty()) return;
  m_edit->setText(text + rest);
  m_edit->setSelection(text.size(), rest.size());
}
