// The row of Previous, Next and Cancel at the foot of the wizards. Enter
// always means Next, whichever button has the focus.
#pragma once

#include <QBoxLayout>
#include <QPushButton>

namespace travo {

struct WizardButtons {
  QPushButton* previous = nullptr;
  QPushButton* next = nullptr;  // its text follows the page
  QPushButton* cancel = nullptr;
};

inline WizardButtons AddWizardButtons(QWidget* owner, QVBoxLayout* layout) {
  WizardButtons b;
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  b.previous = new QPushButton(QStringLiteral("< Previous"), owner);
  b.previous->setObjectName(QStringLiteral("ButtonPrevious"));
  b.next = new QPushButton(owner);
  b.next->setObjectName(QStringLiteral("ButtonNext"));
  b.cancel = new QPushButton(QStringLiteral("Cancel"), owner);
  b.cancel->setObjectName(QStringLiteral("ButtonCancel"));
  b.previous->setAutoDefault(false);
  b.cancel->setAutoDefault(false);
  b.next->setDefault(true);
  row->addWidget(b.previous);
  row->addWidget(b.next);
  row->addWidget(b.cancel);
  layout->addLayout(row);
  return b;
}

}  // namespace travo
