// Control ids of child widgets. Windows are built in code here, so the id
// a control carries in the program's tables (layout tables, tool tips,
// commands) is kept as a property of the widget.
#pragma once

class QWidget;

namespace travo {

// The id given with SetControlId; 0 when none was given.
int ControlId(const QWidget* widget);
void SetControlId(QWidget* widget, int id);
// The first direct child widget of `parent` with `id` (not a window of its
// own); null when there is none or `id` is 0.
QWidget* FindControl(const QWidget* parent, int id);

}  // namespace travo
