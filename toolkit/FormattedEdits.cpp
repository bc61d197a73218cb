#include "FormattedEdits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>

#include "QtText.h"
#include "services/AppEnvironment.h"

using travo::FromQString;
using travo::ToQString;

namespace {

// Qt's modifiers do not tell the left Shift key from the right one; the key
// events do, through the platform's key symbol. This watches them for the
// whole application. A press whose side is unknown counts as the left key.
class ShiftSideWatcher final : public QObject {
 public:
  using QObject::QObject;
  bool LeftDown() const { return m_leftDown; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      constexpr quint32 kRightShiftSymbol = 0xffe2;
      if (key->key() == Qt::Key_Shift && !key->isAutoRepeat() && key->nativeVirtualKey() != kRightShiftSymbol)
        m_leftDown = event->type() == QEvent::KeyPress;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool m_leftDown = false;
};

QPointer<ShiftSideWatcher> g_shiftWatcher;

void WatchShiftKeys() {
  if (g_shiftWatcher || !QCoreApplication::instance()) return;
  g_shiftWatcher = new ShiftSideWatcher(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(g_shiftWatcher);
}

}  // namespace

// ---------------------------------------------------------------------------

CEditFormat::CEditFormat(QWidget* parent) : QLineEdit(parent) {
  m_core.SetWindow(this);
  WatchShiftKeys();
}

CEditFormat::CEditFormat(const std::string& format, QWidget* parent) : QLineEdit(parent), m_core(format) {
  m_core.SetWindow(this);
  WatchShiftKeys();
}

bool CEditFormat::HasKeyboardFocus() const { return hasFocus(); }

std::string CEditFormat::WindowText() const { return FromQString(text()); }

void CEditFormat::SetWindowText(const std::string& text) { QLineEdit::setText(ToQString(text)); }

void CEditFormat::Type(const std::string& text) { QLineEdit::setText(ToQString(text)); }

void CEditFormat::OnSpinDeltaPos(int delta) {
  Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
  bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  // The watcher may have missed a release outside the program; the platform's
  // modifier state says whether any Shift is down now.
  bool leftShift = modifiers.testFlag(Qt::ShiftModifier) && g_shiftWatcher && g_shiftWatcher->LeftDown();
  m_core.Spin(delta, ctrl, leftShift);
}

void CEditFormat::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && travo::AppEnvironment().IsEmbeddedMode())
    travo::AppEnvironment().ShowOnScreenKeyboard();
  QLineEdit::mousePressEvent(event);
}

// ---------------------------------------------------------------------------

CFormatCombo::CFormatCombo(QWidget* parent) : QComboBox(parent), m_format("%d") {}

CFormatCombo::CFormatCombo(const std::string& format, QWidget* parent) : QComboBox(parent), m_format(format) {}

void CFormatCombo::AddValue(double value) { addItem(ToQString(travo::FormatDisplayDouble(m_format, value))); }

void CFormatCombo::AddValueText(double value, const std::string& text) {
  m_displayTexts.push_back(text);
  m_valueStrings.push_back(travo::FormatDisplayDouble(m_format, value));
  addItem(ToQString(text));
}

void CFormatCombo::ResetItems() {
  m_shownIndex = -1;
  m_displayTexts.clear();
  m_valueStrings.clear();
  clear();
}

double CFormatCombo::ItemValue(int index) const {
  return travo::ParseDisplayDouble(travo::ComboValueText(FromQString(itemText(index)), m_displayTexts, m_valueStrings));
}

double CFormatCombo::GetValue() {
  if (currentIndex() >= 0) m_currentText = FromQString(itemText(currentIndex()));
  return travo::ParseDisplayDouble(travo::ComboValueText(m_currentText, m_displayTexts, m_valueStrings));
}

void CFormatCombo::SelectNearest(double value) {
  std::vector<double> values;
  for (int i = 0; i < count(); ++i) values.push_back(ItemValue(i));
  int best = travo::NearestIndex(values, value);
  if (best >= 0) setCurrentIndex(best);
  m_shownIndex = currentIndex();
}

void CFormatCombo::KeepValue(double value) {
  if (!std::isfinite(value)) return;
  const std::string text = travo::FormatDisplayDouble(m_format, value);
  int before = count();
  for (int i = 0; i < count(); ++i) {
    const double item = ItemValue(i);
    if (travo::FormatDisplayDouble(m_format, item) == text) return;
    if (before == count() && item > value) before = i;
  }
  const bool shownMoves = m_shownIndex >= before;
  insertItem(before, ToQString(text));
  // The item shown by the last SelectNearest moved down by one with the
  // insertion; the user's pick is still told apart from it.
  if (shownMoves) ++m_shownIndex;
}

// ---------------------------------------------------------------------------

CFilenameEdit::CFilenameEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  // The full path stays readable in the tip even when the window is not
  // the active one.
  setAttribute(Qt::WA_AlwaysShowToolTips);
}

void CFilenameEdit::SetFilename(const std::string& path) {
  m_path = path;
  setToolTip(ToQString(path));
  ShowCompacted();
}

void CFilenameEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // Layouts size the edit after the path was set: shorten it for the width
  // it really has.
  if (!m_path.empty()) ShowCompacted();
}

void CFilenameEdit::ShowCompacted() {
  QStyleOptionFrame option;
  initStyleOption(&option);
  QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  QMargins margins = textMargins();
  // QLineEdit keeps a 2-pixel margin on either side of its text.
  int available = contents.width() - margins.left() - margins.right() - 4;
  const QFontMetrics metrics = fontMetrics();
  auto width = [&metrics](const std::string& text) { return metrics.horizontalAdvance(ToQString(text)); };
  setText(ToQString(travo::CompactPath(m_path, available, width)));
  setCursorPosition(0);
}
