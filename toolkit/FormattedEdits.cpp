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

CFormatCombo::CFormatCombo(QWidget* parent) : CFormatCombo("%d", parent) {}

CFormatCombo::CFormatCombo(const std::string& format, QWidget* parent) : QComboBox(parent), m_format(format) {
  // Only the user activates an item; the program's selections do not.
  connect(this, &QComboBox::activated, this, [this](int index) { m_pickedIndex = index; });
}

bool CFormatCombo::IsPicked() const {
  return m_pickedIndex >= 0 && currentIndex() == m_pickedIndex && m_pickedIndex != m_shownIndex;
}

void CFormatCombo::Pick(int index) {
  setCurrentIndex(index);
  m_pickedIndex = currentIndex();
}

namespace {
// The item-data role that marks an item KeepValue inserted.
constexpr int kHeldRole = Qt::UserRole + 7;
}  // namespace

bool CFormatCombo::IsHeldItem(int index) const { return itemData(index, kHeldRole).toBool(); }

void CFormatCombo::Shift(int index, int by) {
  for (int* tracked : {&m_shownIndex, &m_pickedIndex}) {
    if (*tracked < 0) continue;
    if (by < 0 && *tracked == index)
      *tracked = -1;
    else if (*tracked >= index)
      *tracked += by;
  }
}

void CFormatCombo::AddValue(double value) { addItem(ToQString(travo::FormatDisplayDouble(m_format, value))); }

void CFormatCombo::AddValueText(double value, const std::string& text) {
  m_displayTexts.push_back(text);
  m_valueStrings.push_back(travo::FormatDisplayDouble(m_format, value));
  addItem(ToQString(text));
}

void CFormatCombo::ResetItems() {
  m_shownIndex = -1;
  m_pickedIndex = -1;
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
  m_pickedIndex = -1;
}

void CFormatCombo::KeepValue(double value) {
  if (!std::isfinite(value)) return;
  const std::string text = travo::FormatDisplayDouble(m_format, value);
  // A value kept before is no step: it goes, unless it is this one, or the
  // user picked it and the pick waits to be taken.
  for (int i = count() - 1; i >= 0; --i) {
    if (!IsHeldItem(i) || FromQString(itemText(i)) == text || (IsPicked() && currentIndex() == i)) continue;
    // Removing the selected item selects another one: the program's doing,
    // no pick (no "activated").
    removeItem(i);
    Shift(i, -1);
  }
  int before = count();
  for (int i = 0; i < count(); ++i) {
    const double item = ItemValue(i);
    if (travo::FormatDisplayDouble(m_format, item) == text) return;
    if (before == count() && item > value) before = i;
  }
  // The items shown, picked or held below the insertion move down by one.
  Shift(before, 1);
  insertItem(before, ToQString(text));
  setItemData(before, true, kHeldRole);
}

// ---------------------------------------------------------------------------

namespace {
constexpr const char* kUserClickProperty = "travoUserClicked";
}  // namespace

void travo::TickAsUser(QCheckBox* box, bool on) {
  box->setChecked(on);
  MarkUserClick(box);
}

void travo::MarkUserClick(QCheckBox* box) { box->setProperty(kUserClickProperty, true); }

void travo::ForgetUserClick(QCheckBox* box) { box->setProperty(kUserClickProperty, false); }

bool travo::IsUserClicked(const QCheckBox* box) { return box->property(kUserClickProperty).toBool(); }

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
