#include "layout/TextFit.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include "buttons/XButtonXP.h"
#include "layout/TextFitLogic.h"

namespace travo {

namespace {

// What the mnemonic markers leave of a caption: "&Save" shows "Save", "&&" one "&".
QString Shown(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The widest line of a caption that may hold line breaks, and its lines' height.
QSize TextSize(const QFontMetrics& metrics, const QString& text) {
  const QRect bounds = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
  return {bounds.width(), bounds.height()};
}

QSize ButtonXPNeed(const CXButtonXP& button) {
  // The face draws in its parent's font (CXButtonXP::DrawItem) and puts a
  // side icon half an icon from the edge with the caption two icons in
  // (travo::LayoutButtonFace).
  const QWidget* parent = button.parentWidget();
  const QFontMetrics metrics(parent ? parent->font() : button.font());
  const QString caption = Shown(button.text());
  constexpr int kFrame = 8;
  const bool sideIcon = !button.Icon().isNull() && button.IconAlignment() != travo::kIconAbove;
  const int iconRoom = sideIcon ? button.IconSize().width() * 5 / 2 - kFrame + 2 : 0;
  QSize text = TextSize(metrics, caption);
  if (!(button.CaptionFormat() & travo::kDtSingleLine)) {
    // A caption that may break takes its widest word across and its lines
    // at the button's width down.
    int widest = 0;
    for (const QString& word : caption.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      widest = std::max(widest, metrics.horizontalAdvance(word));
    const int room = std::max(widest, button.width() - kFrame - iconRoom);
    text = {widest, metrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, caption).height()};
  }
  if (button.Icon().isNull()) return {text.width() + kFrame, text.height() + 4};
  const QSize icon = button.IconSize();
  if (!sideIcon) return {std::max(text.width(), icon.width()) + kFrame, 0};
  return {text.width() + kFrame + iconRoom, std::max(text.height(), icon.height()) + 4};
}

QSize PushButtonNeed(const QPushButton& button) {
  // The style's size hint widens short captions to a standard button width;
  // the need is only what the caption, icon and frame take.
  const QFontMetrics metrics = button.fontMetrics();
  const QSize text = TextSize(metrics, Shown(button.text()));
  const QStyle* style = button.style();
  const int frame = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
                    2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
  int width = text.width() + frame;
  if (!button.icon().isNull()) width += button.iconSize().width() + 4;
  if (button.menu()) width += style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &button);
  return {width, text.height() + 2};
}

// A fixed list shows any of its items in the box: the widest item, with the
// style's frame and arrow. An editable box holds what the user types.
QSize ComboNeed(const QComboBox& combo) {
  if (combo.isEditable() || combo.count() == 0) return {};
  const QFontMetrics metrics = combo.fontMetrics();
  int widest = 0;
  bool icons = false;
  for (int i = 0; i < combo.count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(combo.itemText(i)));
    icons = icons || !combo.itemIcon(i).isNull();
  }
  if (widest == 0) return {};
  if (icons) widest += combo.iconSize().width() + 4;
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = false;
  const QSize need =
      combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), &combo);
  return {need.width(), 0};
}

QSize GroupTitleNeed(const QGroupBox& group) {
  QSize need(group.fontMetrics().horizontalAdvance(Shown(group.title())) + 16, 0);
  if (group.isCheckable()) need.rwidth() += group.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &group) + 6;
  return need;
}

// What a scroll area's viewport can show, in the viewport's coordinates:
// the viewport, stretched along each axis whose scroll bar can move by
// the scroll bar's range (a part scrolled away can be scrolled back).
QRect ReachableRect(const QWidget& viewport) {
  QRect reach = viewport.rect();
  const auto* area = qobject_cast<const QAbstractScrollArea*>(viewport.parentWidget());
  if (!area || area->viewport() != &viewport) return reach;
  if (const QScrollBar* bar = area->horizontalScrollBar();
      area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar->maximum() > bar->minimum())
    reach.adjust(-(bar->value() - bar->minimum()), 0, bar->maximum() - bar->value(), 0);
  if (const QScrollBar* bar = area->verticalScrollBar();
      area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar->maximum() > bar->minimum())
    reach.adjust(0, -(bar->value() - bar->minimum()), 0, bar->maximum() - bar->value());
  return reach;
}

// The part of `widget` its window shows, in the widget's coordinates: its
// rectangle cut by every parent up to its window (a bar narrower than its
// contents). A scroll area cuts only what its scroll bars cannot reach.
QRect ShownRect(const QWidget& widget) {
  QRect shown = widget.rect();
  const QWidget* child = &widget;
  QPoint offset(0, 0);  // the widget's origin in the current parent's coordinates
  for (const QWidget* parent = widget.parentWidget(); parent && !child->isWindow(); parent = parent->parentWidget()) {
    offset += child->pos();
    const QRect reach = ReachableRect(*parent);
    shown &= reach.translated(-offset);
    if (reach != parent->rect()) {
      // Beyond a scrolling viewport its own place counts: what the window
      // shows of the viewport is the window through which the rest scrolls.
      const QRect viewport = ShownRect(*parent);
      if (viewport != parent->rect()) shown &= viewport.translated(-offset);
      return shown;
    }
    child = parent;
  }
  return shown;
}

QString PathOf(const QWidget& widget, const QWidget& root) {
  QString path;
  for (const QWidget* w = &widget; w; w = w->parentWidget()) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    path = path.isEmpty() ? name : name + QLatin1Char('/') + path;
    if (w == &root || w->isWindow()) break;
  }
  return path;
}

QString TextOf(const QWidget& widget) {
  if (auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) return Shown(button->text());
  if (auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    // The item that needs the most room.
    QString widest;
    for (int i = 0; i < combo->count(); ++i)
      if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > combo->fontMetrics().horizontalAdvance(widest))
        widest = combo->itemText(i);
    return widest;
  }
  if (auto* group = qobject_cast<const QGroupBox*>(&widget)) return group->title();
  return {};
}

void CheckTabs(const QTabBar& bar, const QWidget& root, std::vector<ClippedText>& out) {
  const QRect shownBar = ShownRect(bar);
  // A tab's own margins are the style's; a few pixels beside the text is
  // what every style keeps at the least.
  constexpr int space = 8;
  for (int i = 0; i < bar.count(); ++i) {
    if (!bar.isTabVisible(i)) continue;
    const QString text = Shown(bar.tabText(i));
    if (text.isEmpty()) continue;
    int need = bar.fontMetrics().horizontalAdvance(text) + space;
    if (!bar.tabIcon(i).isNull()) need += bar.iconSize().width() + 4;
    const QRect shown = bar.tabRect(i) & shownBar;
    if (shown.width() < need)
      out.push_back({QStringLiteral("QTabBar"), text, PathOf(bar, root), shown.size(), QSize(need, 0)});
  }
}

// The items of a tree or list that are elided: each shown item whose
// visible cell is narrower than its text, icon and margins need. An item
// that holds its whole text in a tool tip (user data of unbounded length)
// may be elided.
void CheckItems(const QAbstractItemView& view, const QWidget& root, std::vector<ClippedText>& out) {
  const QAbstractItemModel* model = view.model();
  if (!model) return;
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  // Rows above or below the view are scrolled to; across, a cell counts
  // by what the view shows of it unless the view scrolls sideways.
  const QRect viewport = ShownRect(*view.viewport());
  const bool acrossScrolls = view.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                             view.horizontalScrollBar()->maximum() > view.horizontalScrollBar()->minimum();
  std::vector<QModelIndex> parents{QModelIndex()};
  while (!parents.empty()) {
    const QModelIndex parent = parents.back();
    parents.pop_back();
    for (int row = 0; row < model->rowCount(parent); ++row) {
      if (tree && tree->isRowHidden(row, parent)) continue;
      for (int column = 0; column < model->columnCount(parent); ++column) {
        if (tree && tree->isColumnHidden(column)) continue;
        const QModelIndex index = model->index(row, column, parent);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty() || !index.data(Qt::ToolTipRole).toString().isEmpty()) continue;
        const int need = view.sizeHintForIndex(index).width();
        const QRect cell = view.visualRect(index);
        if (!cell.isValid()) continue;
        const int shown =
            acrossScrolls
                ? cell.width()
                : std::max(0, std::min(cell.right(), viewport.right()) - std::max(cell.left(), viewport.left()) + 1);
        if (shown < need - 1)
          out.push_back({QString::fromLatin1(view.metaObject()->className()) + QStringLiteral(" item"), text,
                         PathOf(view, root), QSize(shown, cell.height()), QSize(need, 0)});
      }
      const QModelIndex first = model->index(row, 0, parent);
      if (tree && model->hasChildren(first) && tree->isExpanded(first)) parents.push_back(first);
    }
  }
}

}  // namespace

QSize TextNeed(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
    if (label->wordWrap()) return {0, label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    if (button->text().isEmpty()) return {};
    if (auto* face = qobject_cast<const CXButtonXP*>(&control)) return ButtonXPNeed(*face);
    if (auto* tool = qobject_cast<const QToolButton*>(&control))
      return tool->toolButtonStyle() == Qt::ToolButtonIconOnly ? QSize() : QSize(tool->sizeHint().width(), 0);
    if (auto* push = qobject_cast<const QPushButton*>(&control)) return PushButtonNeed(*push);
    // Check boxes and radio buttons: indicator, spacing and caption.
    return button->sizeHint();
  }
  if (auto* group = qobject_cast<const QGroupBox*>(&control)) {
    if (group->title().isEmpty()) return {};
    return GroupTitleNeed(*group);
  }
  if (auto* combo = qobject_cast<const QComboBox*>(&control)) return ComboNeed(*combo);
  return {};
}

int WindowTitleNeed(const QWidget& window) {
  const QString title = window.windowTitle();
  if (title.isEmpty()) return 0;
  QFont font = window.font();
  font.setBold(true);
  // Icon, minimise, maximise and close: four squares of about a title's
  // height, and the frame's margins.
  constexpr int kChrome = 4 * 24 + 24;
  return QFontMetrics(font).horizontalAdvance(title) + kChrome;
}

std::vector<ClippedText> FindClippedTexts(const QWidget& root) {
  std::vector<ClippedText> out;
  if (!root.isVisible()) return out;
  if (root.isWindow()) {
    const int need = WindowTitleNeed(root);
    if (need > 0 && root.width() < need)
      out.push_back({QString::fromLatin1(root.metaObject()->className()) + QStringLiteral(" (title)"),
                     root.windowTitle(), PathOf(root, root), root.size(), QSize(need, 0)});
  }
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(const_cast<QWidget*>(&root));
  for (const QWidget* widget : widgets) {
    if (!widget->isVisible() || (widget != &root && widget->isWindow())) continue;
    if (auto* bar = qobject_cast<const QTabBar*>(widget)) {
      CheckTabs(*bar, root, out);
      continue;
    }
    if (auto* view = qobject_cast<const QAbstractItemView*>(widget)) CheckItems(*view, root, out);
    const QSize need = TextNeed(*widget);
    if (need.isEmpty() && need.width() <= 0 && need.height() <= 0) continue;
    const QRect shown = ShownRect(*widget);
    // A pixel's rounding in a style's metrics is no cut text.
    const bool narrow = need.width() > 0 && shown.width() < need.width() - 1;
    const bool low = need.height() > 0 && shown.height() < need.height() - 2;
    if (narrow || low)
      out.push_back({QString::fromLatin1(widget->metaObject()->className()), TextOf(*widget), PathOf(*widget, root),
                     shown.size(), need});
  }
  return out;
}

QString DescribeClippedTexts(const std::vector<ClippedText>& clipped) {
  QString text;
  for (const ClippedText& c : clipped)
    text += QStringLiteral("%1 \"%2\" shows %3x%4 of %5x%6 at %7\n")
                .arg(c.className, c.text)
                .arg(c.shown.width())
                .arg(c.shown.height())
                .arg(c.need.width())
                .arg(c.need.height())
                .arg(c.where);
  return text;
}

void FitWindowToTitle(QWidget& window) {
  const int need = WindowTitleNeed(window);
  if (need <= window.minimumWidth()) return;
  if (window.minimumWidth() == window.maximumWidth()) {
    window.setFixedWidth(need);
    return;
  }
  window.setMinimumWidth(need);
  if (window.width() < need) window.resize(need, window.height());
}

QSize FitChildrenToTexts(QWidget& window) {
  if (window.layout()) return {};
  std::vector<QWidget*> children;
  std::vector<FitItem> items;
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    const QRect r = child->geometry();
    const QSize need = TextNeed(*child);
    children.push_back(child);
    items.push_back({{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                     {std::max(0, need.width()), std::max(0, need.height())}});
  }
  const FitPlan plan = PlanTextFit(items, {window.width(), window.height()});
  for (size_t i = 0; i < children.size(); ++i) {
    const LayoutRect& r = plan.rects[i];
    const QRect wanted(r.left, r.top, r.Width(), r.Height());
    if (children[i]->geometry() != wanted) children[i]->setGeometry(wanted);
  }
  const QSize grown(plan.window.cx - window.width(), plan.window.cy - window.height());
  if (!grown.isNull()) {
    const QSize size(plan.window.cx, plan.window.cy);
    // A window of a fixed size keeps a fixed size, now one that holds its texts.
    if (window.minimumSize() == window.maximumSize())
      window.setFixedSize(size);
    else
      window.resize(size.boundedTo(window.maximumSize()));
  }
  return grown;
}

}  // namespace travo
