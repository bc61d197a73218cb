// A list of a bar's controls that are shown, hidden, enabled or disabled
// together (the controls of one mode or one group box). GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

class CControlGroup {
 public:
  CControlGroup() = default;
  CControlGroup(std::initializer_list<QWidget*> controls) {
    for (QWidget* control : controls) Add(control);
  }
  void Add(QWidget* control) {
    if (control) m_controls.emplace_back(control);
  }
  // Controls deleted since are skipped.
  void Show(bool shown) const {
    for (const QPointer<QWidget>& control : m_controls)
      if (control) control->setVisible(shown);
  }
  void Enable(bool enabled) const {
    for (const QPointer<QWidget>& control : m_controls)
      if (control) control->setEnabled(enabled);
  }
  size_t Size() const { return m_controls.size(); }

 private:
  std::vector<QPointer<QWidget>> m_controls;
};
