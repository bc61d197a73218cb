#include "lists/CheckList.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "PromptHost.h"

namespace {

QColor ToColour(const travo::Rgb& c) { return QColor(c.r, c.g, c.b); }
travo::Rgb ToRgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

void Tell(const char* text) { travo::PromptHost().MessageBox(text, "", travo::MB_OK); }

}  // namespace

// ---------------------------------------------------------------------------
// CCheckControl

CCheckControl::CCheckControl(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setObjectName(QStringLiteral("Check Control"));
  // The thumb moves the rows when it is let go, not while it is dragged.
  verticalScrollBar()->setTracking(false);
  horizontalScrollBar()->setTracking(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool CCheckControl::Create(const QRect& rect, CCheckList* owner, int id, QWidget* notify, CCheckItemList* roots,
                           const QColor& background) {
  m_owner = owner;
  m_roots = roots;
  m_notify = notify;
  m_background = background;
  setParent(owner);
  setProperty("controlId", id);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, background);
  pal.setColor(QPalette::Window, background);
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);
  setGeometry(rect.adjusted(2, 2, -2, -2));
  show();
  Refresh();
  return true;
}

void CCheckControl::Refresh() {
  UpdateScrollBars();
  viewport()->update();
}

void CCheckControl::UpdateScrollBars() {
  if (!m_owner || m_updatingBars) return;
  m_updatingBars = true;
  // Showing or hiding a bar resizes the client; go round until it settles.
  for (int pass = 0; pass < 3; ++pass) {
    const QSize client = viewport()->size();
    m_visibleRows = travo::VisibleRowCount(client.height(), m_owner->ItemHeight());
    const travo::ScrollBarSetting v = travo::VerticalScroll(m_roots ? travo::CountItems(*m_roots) : 0, m_visibleRows);
    const travo::ScrollBarSetting h = travo::HorizontalScroll(m_owner->WidestRow(), client.width());
    setVerticalScrollBarPolicy(v.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(h.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setRange(0, v.maximum);
    verticalScrollBar()->setSingleStep(v.lineStep);
    verticalScrollBar()->setPageStep(v.pageStep);
    horizontalScrollBar()->setRange(0, h.maximum);
    horizontalScrollBar()->setSingleStep(h.lineStep);
    horizontalScrollBar()->setPageStep(h.pageStep);
    if (viewport()->size() == client) break;
  }
  m_firstRow = verticalScrollBar()->value();
  m_hPos = horizontalScrollBar()->value();
  m_updatingBars = false;
}

void CCheckControl::scrollContentsBy(int, int) {
  m_firstRow = verticalScrollBar()->value();
  m_hPos = horizontalScrollBar()->value();
  viewport()->update();
}

void CCheckControl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void CCheckControl::paintEvent(QPaintEvent*) {
  if (!m_owner || !m_roots) return;
  QPainter painter(viewport());
  const int itemHeight = m_owner->ItemHeight();
  if (itemHeight <= 0) return;
  const int height = viewport()->height();
  // Every row that shows, the last one perhaps in part.
  for (int r = 0; r * itemHeight + travo::kCheckRowTop < height; ++r) {
    CCheckListItem* item = travo::ItemAtRow(*m_roots, m_firstRow + r);
    if (!item) break;
    DrawItem(painter, *item, r);
  }
}

void CCheckControl::DrawItem(QPainter& painter, CCheckListItem& item, int relativeRow) {
  const int itemHeight = m_owner->ItemHeight();
  const int indent = m_owner->IndentWidth();
  const int clientWidth = viewport()->width();
  const int y = relativeRow * itemHeight + travo::kCheckRowTop;
  painter.save();
  painter.setFont(m_owner->ListFont());
  const QRect row(-m_hPos, y, clientWidth + m_hPos, itemHeight);
  painter.fillRect(row, m_background);

  const int boxX = travo::CheckBoxLeft(item.level, indent, m_hPos);
  const int boxHeight = m_owner->CheckBoxHeight();
  const int boxY = itemHeight > boxHeight ? y + (itemHeight - boxHeight) / 2 : y;
  painter.drawPixmap(boxX, boxY, m_owner->Bitmap(item.state));

  const int textX = boxX + indent;
  QColor textColour = ToColour(item.textColour);
  const QString text = QString::fromStdString(item.text);
  if (item.selected) {
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const int right = std::min(textX + textWidth, clientWidth - 4);
    const QRect selection(QPoint(textX - 4, y), QPoint(right + 5 - 1, y + itemHeight - 1));
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.adjusted(0, 0, -1, -1));
    painter.fillRect(selection.adjusted(1, 1, -1, -1), ToColour(item.selectionColour));
    textColour = ToColour(item.selectedTextColour);
  }
  painter.setPen(textColour);
  painter.drawText(QRect(textX, y, std::max(0, clientWidth - textX), itemHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.restore();
}

void CCheckControl::RedrawRow(int row) {
  if (!m_owner) return;
  const int relative = row - m_firstRow;
  if (relative < 0 || relative > m_visibleRows) return;
  const int itemHeight = m_owner->ItemHeight();
  viewport()->update(0, relative * itemHeight + travo::kCheckRowTop, viewport()->width(), itemHeight);
}

void CCheckControl::Select(CCheckListItem* item, int row) {
  if (m_selected && m_selected != item) {
    m_selected->selected = 0;
    RedrawRow(m_selectedRow);
  }
  m_selected = item;
  m_selectedRow = item ? row : -1;
  if (item) {
    item->selected = 1;
    RedrawRow(row);
  }
}

int CCheckControl::SetSelection(int index) {
  if (!m_roots) return -1;
  if (index == -1) {
    Select(nullptr, -1);
    return 0;
  }
  CCheckListItem* item = travo::ItemAtRow(*m_roots, index);
  if (!item) return -1;
  Select(item, index);
  return 0;
}

int CCheckControl::SetCheck(int index, int state) {
  if (!m_roots) return -1;
  CCheckListItem* item = travo::ItemAtRow(*m_roots, index);
  if (!item) return -1;
  item->state = state;
  travo::UpdateParents(*item);
  viewport()->update();
  return 0;
}

void CCheckControl::mousePressEvent(QMouseEvent* event) {
  if (!m_owner || !m_roots || event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPoint at = event->position().toPoint();
  const int itemHeight = m_owner->ItemHeight();
  const int relative = travo::RowAtY(at.y(), itemHeight);
  if (relative >= 0) {
    const int row = m_firstRow + relative;
    CCheckListItem* item = travo::ItemAtRow(*m_roots, row);
    // A row that shows only in part comes into view first.
    if (relative >= travo::WholeRowCount(viewport()->height(), itemHeight))
      verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (item) {
      Select(item, row);
      const int boxX = travo::CheckBoxLeft(item->level, m_owner->IndentWidth(), m_hPos);
      if (at.x() >= boxX && at.x() < boxX + m_owner->IndentWidth()) {
        item->state = travo::ToggledCheckState(item->state);
        travo::SetDescendantsState(*item, item->state);
        travo::UpdateParents(*item);
        emit checkToggled(row);
      }
      viewport()->update();
    }
  }
  QAbstractScrollArea::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// CCheckList

CCheckList::CCheckList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CLISTBOX"));
  hide();
}

CCheckList::~CCheckList() = default;

bool CCheckList::LoadBitmaps(int check, int uncheck, int middle) {
  auto load = [](int id) { return QPixmap(QStringLiteral(":/bitmaps/%1").arg(id)); };
  QPixmap c = load(check);
  if (c.isNull()) return Tell("Unable to load CHECK bitmap."), false;
  QPixmap u = load(uncheck);
  if (u.isNull()) return Tell("Unable to load UNCHECK bitmap."), false;
  QPixmap m = load(middle);
  if (m.isNull()) return Tell("Unable to load MIDDLE Check bitmap."), false;
  if (c.size() != u.size() || c.size() != m.size()) return Tell("Images must be the same size!"), false;
  m_check = c;
  m_uncheck = u;
  m_middle = m;
  m_indentWidth = c.width() + 6;
  m_itemHeight = c.height() + 6;
  m_boxHeight = c.height() + 6;
  return true;
}

bool CCheckList::Create(const QRect& rect, QWidget* parent, int id, int checkBitmap, int uncheckBitmap,
                        int middleBitmap, const QColor& background, const QFont* font) {
  if (m_control || !LoadBitmaps(checkBitmap, uncheckBitmap, middleBitmap)) return false;
  if (parent) setParent(parent);
  setProperty("controlId", id);
  setWindowTitle(QStringLiteral("CLISTBOX"));
  setGeometry(rect);
  m_background = background;
  if (font) {
    m_font = *font;
  } else {
    m_font = QFont(QStringLiteral("TAHOMA"));
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::Normal);
    m_font.setStyleHint(QFont::SansSerif);
  }
  const QFontMetrics metrics(m_font);
  m_itemHeight = std::max(m_itemHeight, metrics.height() + metrics.leading());
  // Items added before: their widths in this font.
  std::vector<CCheckListItem*> all;
  for (int row = 0; CCheckListItem* item = travo::ItemAtRow(m_items, row); ++row) all.push_back(item);
  for (CCheckListItem* item : all) {
    item->textWidth = metrics.horizontalAdvance(QString::fromStdString(item->text));
    item->rowWidth = item->textWidth + 5 + item->level * m_indentWidth;
    m_widestRow = std::max(m_widestRow, item->rowWidth);
  }
  m_control = new CCheckControl(this);
  m_control->Create(QRect(QPoint(0, 0), size()), this, id + 1, parentWidget(), &m_items, background);
  show();
  return true;
}

CCheckListItem* CCheckList::AddItem(const std::string& text, CCheckListItem* parent, int state, uintptr_t data,
                                    const QColor& textColour, const QColor& selectedTextColour,
                                    const QColor& selectionColour) {
  if (state != kCheckUnchecked && state != kCheckChecked && state != kCheckMiddle) return nullptr;
  auto item = std::make_unique<CCheckListItem>();
  item->text = text;
  item->state = state;
  item->data = data;
  item->textColour = ToRgb(textColour);
  item->selectedTextColour = ToRgb(selectedTextColour);
  item->selectionColour = ToRgb(selectionColour);
  item->textWidth = QFontMetrics(m_font).horizontalAdvance(QString::fromStdString(text));
  item->parent = parent;
  for (CCheckListItem* up = parent; up; up = up->parent) ++item->level;
  item->rowWidth = item->textWidth + 5 + item->level * m_indentWidth;
  m_widestRow = std::max(m_widestRow, item->rowWidth);
  CCheckListItem* added = item.get();
  (parent ? parent->children : m_items).push_back(std::move(item));
  if (m_control) m_control->Refresh();
  return added;
}

void CCheckList::DeleteAllItems() {
  if (m_control) m_control->SetSelection(-1);
  m_items.clear();
  m_widestRow = 0;
  if (m_control) m_control->Refresh();
}

int CCheckList::GetCount(const CCheckListItem* parent) const {
  return parent ? int(parent->children.size()) : travo::CountItems(m_items);
}

int CCheckList::SetCheck(int index, int state) {
  if (index < -1 || index > GetCount() - 1 || !m_control) return -1;
  if (state != kCheckUnchecked && state != kCheckChecked && state != kCheckMiddle) return -1;
  return m_control->SetCheck(index, state);
}

int CCheckList::GetCheck(int index) const {
  if (index < -1 || index > GetCount() - 1 || !m_control) return -1;
  const CCheckListItem* item = FindItem(m_items, index);
  return item ? item->state : -1;
}

CCheckListItem* CCheckList::FindItem(const CCheckItemList& list, int index) const {
  return travo::ItemAtRow(list, index);
}

const QPixmap& CCheckList::Bitmap(int state) const {
  if (state == kCheckChecked) return m_check;
  if (state == kCheckUnchecked) return m_uncheck;
  return m_middle;
}

void CCheckList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int r = width() - 1, b = height() - 1;
  painter.setPen(QColor(128, 128, 128));
  painter.drawLine(0, b, 0, 0);
  painter.drawLine(0, 0, r, 0);
  painter.setPen(Qt::black);
  painter.drawLine(1, b - 1, 1, 1);
  painter.drawLine(1, 1, r - 1, 1);
  painter.setPen(Qt::white);
  painter.drawLine(r, 1, r, b);
  painter.drawLine(r, b, 1, b);
  painter.setPen(QColor(192, 192, 192));
  painter.drawLine(r - 1, 2, r - 1, b - 1);
  painter.drawLine(r - 1, b - 1, 2, b - 1);
}

void CCheckList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_control) m_control->setGeometry(rect().adjusted(2, 2, -2, -2));
}
