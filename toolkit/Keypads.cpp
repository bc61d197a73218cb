// The on-screen keypads.
#include "Keypads.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "KeypadLogic.h"
#include "PromptHost.h"
#include "layout/ControlId.h"
#include "layout/TextFit.h"

namespace {

// The control ids of the digit keys "0" to "9".
constexpr unsigned kDigitIds[10] = {1125, 1115, 1117, 1118, 1119, 1120, 1121, 1122, 1123, 1124};

QFont KeyFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(20);
  return font;
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

// ---- CKeypadDialog.

CKeypadDialog::CKeypadDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Number"));
  auto* column = new QVBoxLayout(this);
  m_caption = new QLabel(this);
  travo::SetControlId(m_caption, kIdCaption);
  column->addWidget(m_caption);
  auto* row = new QHBoxLayout;
  m_label = new QLabel(this);
  travo::SetControlId(m_label, kIdLabel);
  m_edit = new CEditFormat(this);
  travo::SetControlId(m_edit, kIdEdit);
  m_edit->setFont(KeyFont());
  // The keys write into the edit while it has the focus.
  m_edit->SetKeepWhileFocused(false);
  m_edit->installEventFilter(this);
  row->addWidget(m_label);
  row->addWidget(m_edit, 1);
  column->addLayout(row);
  m_keys = new QGridLayout;
  m_keys->setSpacing(4);
  column->addLayout(m_keys);
}

CKeypadDialog::~CKeypadDialog() {
  if (m_focusBefore) m_focusBefore->setFocus();
}

QPushButton* CKeypadDialog::Key(unsigned id) const {
  return qobject_cast<QPushButton*>(travo::FindControl(this, static_cast<int>(id)));
}

QPushButton* CKeypadDialog::AddKey(unsigned id, const QString& caption, int row, int column, int width) {
  auto* key = new QPushButton(caption, this);
  travo::SetControlId(key, id);
  key->setFont(KeyFont());
  // A key is never narrower than its caption on the keys' font.
  key->setMinimumSize(std::max(64, travo::TextNeed(*key).width()), 48);
  key->setAutoDefault(false);
  key->installEventFilter(this);
  m_keys->addWidget(key, row, column, 1, width);
  return key;
}

void CKeypadDialog::PostCharacter(char character) {
  int key = 0;
  if (character == 8)
    key = Qt::Key_Backspace;
  else if (character >= 'a' && character <= 'z')
    key = Qt::Key_A + (character - 'a');
  else
    key = QChar(character).toUpper().unicode();
  QCoreApplication::postEvent(m_edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(character))));
}

void CKeypadDialog::AddCommonKeys(int row, int column) {
  for (int digit = 0; digit <= 9; ++digit) {
    const int r = digit == 0 ? row + 3 : row + 2 - (digit - 1) / 3;
    const int c = digit == 0 ? column : column + (digit - 1) % 3;
    QPushButton* key = AddKey(kDigitIds[digit], QString::number(digit), r, c);
    connect(key, &QPushButton::clicked, this, [this, digit] { PostCharacter(static_cast<char>('0' + digit)); });
  }
  connect(AddKey(kIdPoint, QStringLiteral("."), row + 3, column + 1), &QPushButton::clicked, this,
          [this] { PostCharacter('.'); });
  connect(AddKey(kIdBackspace, QStringLiteral("BSPC"), row, column + 3), &QPushButton::clicked, this,
          [this] { PostCharacter(8); });
  connect(AddKey(kIdClear, QStringLiteral("CLR"), row + 1, column + 3), &QPushButton::clicked, this,
          [this] { OnClear(); });
  connect(AddKey(travo::IDOK, QStringLiteral("Enter"), row + 2, column + 3), &QPushButton::clicked, this,
          [this] { accept(); });
  connect(AddKey(travo::IDCANCEL, QStringLiteral("Cancel"), row + 3, column + 3), &QPushButton::clicked, this,
          [this] { reject(); });
}

void CKeypadDialog::OnClear() { m_edit->SetText(std::string()); }

void CKeypadDialog::accept() { done(travo::IDOK); }

void CKeypadDialog::reject() { done(travo::IDCANCEL); }

void CKeypadDialog::setVisible(bool visible) {
  if (visible && !m_opened) {
    m_opened = true;
    m_focusBefore = QApplication::focusWidget();
    m_label->setText(QString::fromStdString(m_strLabel));
    m_caption->setText(QString::fromStdString(m_strCaption));
    m_caption->setVisible(!m_strCaption.empty());
  }
  QDialog::setVisible(visible);
}

bool CKeypadDialog::OnKeyboardKey(int key, const QString&) {
  if (IsEnter(key)) {
    accept();
    return true;
  }
  return false;
}

bool CKeypadDialog::TypeIntoEdit(int key, const QString& text) {
  m_edit->setFocus();
  QKeyEvent copy(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(m_edit, &copy);
  return true;
}

bool CKeypadDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (OnKeyboardKey(key->key(), key->text())) return true;
    // A character typed while a key has the focus goes to the edit; in the
    // edit it is typed as usual.
    if (watched != m_edit && !key->text().isEmpty() && (key->text()[0].isPrint() || key->key() == Qt::Key_Backspace)) {
      const char c = key->key() == Qt::Key_Backspace ? char(8) : key->text()[0].toLatin1();
      if (TypesIntoEdit(c)) return TypeIntoEdit(key->key(), key->text());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CKeypadDialog::keyPressEvent(QKeyEvent* event) {
  if (OnKeyboardKey(event->key(), event->text())) return;
  QDialog::keyPressEvent(event);
}

// ---- CDialogNumEdit.

CDialogNumEdit::CDialogNumEdit(QWidget* parent) : CKeypadDialog(parent) {
  AddCommonKeys(0, 0);
  connect(AddKey(kIdSign, QStringLiteral("+/-"), 3, 2), &QPushButton::clicked, this, [this] { ToggleSign(); });
}

bool CDialogNumEdit::TypesIntoEdit(char c) const { return (c >= '0' && c <= '9') || c == '.' || c == 8; }

void CDialogNumEdit::SetFormat(const std::string& format) {
  Edit().SetFormat(format);
  m_nDecimals = travo::KeypadDecimals(format);
}

void CDialogNumEdit::ToggleSign() { Edit().SetText(travo::KeypadToggleSign(Edit().GetText())); }

void CDialogNumEdit::HighlightDigit() {
  const int position = travo::KeypadHighlightPosition(Edit().GetText(), m_nDigitCursor);
  if (position >= 0) Edit().setSelection(position, 1);
  Edit().setFocus();
}

void CDialogNumEdit::StepDigit(int direction) {
  const double value = Edit().GetDouble() + direction * std::pow(10.0, m_nDigitCursor);
  Edit().SetDouble(value);
  HighlightDigit();
}

bool CDialogNumEdit::OnKeyboardKey(int key, const QString& text) {
  switch (key) {
    case Qt::Key_Left:
      m_nDigitCursor = travo::KeypadCursorLeft(m_nDigitCursor, Edit().GetText());
      HighlightDigit();
      return true;
    case Qt::Key_Right:
      m_nDigitCursor = travo::KeypadCursorRight(m_nDigitCursor, m_nDecimals);
      HighlightDigit();
      return true;
    case Qt::Key_Up:
      StepDigit(1);
      return true;
    case Qt::Key_Down:
      StepDigit(-1);
      return true;
    default:
      return CKeypadDialog::OnKeyboardKey(key, text);
  }
}

// ---- CDialogTextEdit.

CDialogTextEdit::CDialogTextEdit(QWidget* parent) : CKeypadDialog(parent) {
  AddCommonKeys(0, 0);
  for (int n = 0; n < 26; ++n) {
    QPushButton* key = AddKey(LetterId(n), QString(), 4 + n / 7, n % 7);
    connect(key, &QPushButton::clicked, this,
            [this, n] { PostCharacter(static_cast<char>((m_nShift ? 'A' : 'a') + n)); });
  }
  const struct {
    unsigned id;
    char character;
    int row, column;
  } extra[] = {{kIdUnderscore, '_', 7, 5}, {kIdStar, '*', 7, 6}, {kIdAt, '@', 8, 0}};
  for (const auto& key : extra)
    connect(AddKey(key.id, QString(QChar(key.character)), key.row, key.column), &QPushButton::clicked, this,
            [this, c = key.character] { PostCharacter(c); });
  connect(AddKey(kIdCaps, QStringLiteral("Caps"), 8, 1, 2), &QPushButton::clicked, this, [this] { ToggleCaps(); });
  LabelLetters();
}

void CDialogTextEdit::LabelLetters() {
  for (int n = 0; n < 26; ++n)
    if (QPushButton* key = Key(LetterId(n))) key->setText(QString(QChar((m_nShift ? 'A' : 'a') + n)));
}

void CDialogTextEdit::ToggleCaps() {
  m_nShift = m_nShift ? 0 : 1;
  LabelLetters();
  Edit().setFocus();
}

void CDialogTextEdit::OnClear() {
  CKeypadDialog::OnClear();
  Edit().setFocus();
}

bool CDialogTextEdit::TypesIntoEdit(char c) const {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '*' || c == '@' || c == 8;
}
