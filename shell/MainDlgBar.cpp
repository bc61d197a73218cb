#include "MainDlgBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

#include "CommandTable.h"

CMainDlgBar::CMainDlgBar(travo::CommandTable& commands, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MainDlgBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kStatusEdit));
  m_edit->setReadOnly(true);
  m_edit->setFocusPolicy(Qt::NoFocus);
  m_edit->setMinimumWidth(320);
  QFont bold = m_edit->font();
  bold.setBold(true);
  m_edit->setFont(bold);
  layout->addWidget(m_edit, 1);
  m_button = new QPushButton(this);
  m_button->setObjectName(QString::number(travo::cmd::kWebSite));
  m_button->setToolTip(QStringLiteral("Kestrelon"));
  m_button->setAccessibleName(QStringLiteral("Kestrelon"));
  const QIcon image(QStringLiteral(":/icons/155"));
  m_button->setIcon(image);
  m_button->setIconSize(QSize(96, 24));
  m_button->setFlat(true);
  layout->addWidget(m_button);
  travo::CommandTable* table = &commands;
  connect(m_button, &QPushButton::clicked, this, [table] { table->Execute(travo::cmd::kWebSite); });
}

void CMainDlgBar::SetStatusText(const QString& text) {
  m_edit->setText(text);
  // A line edit scrolls to its cursor, which setText leaves at the end: a
  // text wider than the field showed its tail ("urement done: ..."). The
  // beginning says what happened; the whole text is in the tooltip.
  m_edit->setCursorPosition(0);
  m_edit->setToolTip(text);
  m_edit->repaint();
}
