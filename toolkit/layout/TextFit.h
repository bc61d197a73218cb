// Texts that fit their controls: what a control's text needs on this
// desktop's fonts, the window-wide check that lists every control whose
// text is cut, and the fitting of hand-placed children.
//
// GUI thread only.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace travo {

// The size a control needs to show its whole text: labels (a word-wrapping
// label only its height at its width), push, tool, check and radio buttons,
// group box titles, the widest item of a combo box that is not editable.
// 0 on an axis where the text sets no need; an empty size
// for a control without a text of its own (edits and lists show user data
// and scroll).
QSize TextNeed(const QWidget& control);

// The width a window's title needs in a window manager's title bar: the
// title in the bold application font and room for the icon and the three
// frame buttons.
int WindowTitleNeed(const QWidget& window);

// One control whose text is cut.
struct ClippedText {
  QString className;  // the control's class ("QLabel", "CXButtonXP", ...)
  QString text;       // the text that does not fit
  QString where;      // the path of object names and classes from the window
  QSize shown;        // what the control shows of itself inside its window
  QSize need;
};

// Every control under `root` (root included, hidden ones not) whose text is
// cut: by its own size, or by the edges of the widgets around it up to its
// window (a bar narrower than its contents, a scroll area that hides a part
// its scroll bars cannot reach). Tab texts count per tab, the items of a
// tree or list per item (one that holds its whole text in a tool tip may be
// elided); a window's title counts when `root` is a window.
std::vector<ClippedText> FindClippedTexts(const QWidget& root);
// One line per cut text: "<class> \"<text>\" shows WxH of WxH at <where>".
QString DescribeClippedTexts(const std::vector<ClippedText>& clipped);

// Makes `window` at least as wide as its title needs (WindowTitleNeed); a
// window of a fixed size stays fixed, at that width.
void FitWindowToTitle(QWidget& window);

// Moves and widens the direct children of `window` that it places by hand
// (it has no layout) so that every text fits, keeping their order, rows and
// columns (PlanTextFit); the window grows by the room opened. Returns the
// room opened. A window with a layout is left alone: its layout sizes it.
QSize FitChildrenToTexts(QWidget& window);

}  // namespace travo
