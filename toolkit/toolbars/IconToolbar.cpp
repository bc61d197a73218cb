#include "toolbars/IconToolbar.h"

#include <QAction>
#include <algorithm>

#include "GraphicsHelpers.h"
#include "QtText.h"

CIconToolbar::CIconToolbar(QWidget* parent) : QToolBar(parent) { setToolButtonStyle(Qt::ToolButtonTextUnderIcon); }

void CIconToolbar::SetIconSize(int width, int height) {
  m_iconWidth = width;
  m_iconHeight = height;
}

int CIconToolbar::AddButton(const std::string& text, unsigned commandId, unsigned iconId) {
  m_entries.push_back({text, commandId, iconId});
  return 0;
}

void CIconToolbar::AddSeparator() {
  // A separator before any button has no icon to borrow.
  m_entries.push_back({"X", 0, m_entries.empty() ? 0u : m_entries.front().iconId});
}

void CIconToolbar::RebuildImages() {
  clear();
  const travo::IconToolbarPlan plan = travo::PlanIconToolbar(m_entries, m_iconWidth, m_iconHeight);
  setIconSize(QSize(m_iconWidth, m_iconHeight));

  std::vector<QIcon> images;
  for (unsigned iconId : plan.images) {
    CAutoIcon icon;
    icon.FromResource(static_cast<int>(iconId), m_iconWidth, m_iconHeight);
    images.push_back(icon.GetSafeHandle());
  }

  std::vector<QWidget*> buttons;
  for (const travo::IconToolbarButton& button : plan.buttons) {
    if (button.separator) {
      addSeparator();
      continue;
    }
    const QString text =
        button.string >= 0 ? travo::ToQString(plan.strings[static_cast<size_t>(button.string)]) : QString();
    QAction* action = addAction(images[static_cast<size_t>(button.image)], text);
    action->setData(button.command);
    action->setObjectName(QStringLiteral("command%1").arg(button.command));
    if (QWidget* widget = widgetForAction(action)) buttons.push_back(widget);
  }
  // The planned width is the icon's with a margin; a caption in this
  // desktop's font may need more. Every button takes the widest one's
  // width, so the row stays even and no caption is cut.
  int width = plan.buttonWidth;
  for (QWidget* widget : buttons) width = std::max(width, widget->sizeHint().width());
  for (QWidget* widget : buttons) {
    widget->setFixedWidth(width);
    widget->setMinimumHeight(plan.buttonHeight);
  }
}
