#include "layout/ControlId.h"

#include <QVariant>
#include <QWidget>

namespace travo {

namespace {
constexpr const char* kControlIdProperty = "travoControlId";
}

int ControlId(const QWidget* widget) { return widget ? widget->property(kControlIdProperty).toInt() : 0; }

void SetControlId(QWidget* widget, int id) {
  if (widget) widget->setProperty(kControlIdProperty, id);
}

QWidget* FindControl(const QWidget* parent, int id) {
  if (!parent || id == 0) return nullptr;
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && ControlId(child) == id) return child;
  return nullptr;
}

}  // namespace travo
