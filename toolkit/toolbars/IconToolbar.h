// A tool bar built at run time from a list of entries (text, command id,
// icon id), with the text under large icons. An entry with the text "X" is
// a separator. A pressed button emits QToolBar::actionTriggered with the
// command id in QAction::data().
//
//   CIconToolbar bar(frame);
//   bar.SetIconSize(32, 32);
//   bar.AddButton("Open", 57601, 391);
//   bar.AddSeparator();
//   bar.AddButton("Report", 32846, 393);
//   bar.RebuildImages();
#pragma once

#include <QToolBar>
#include <string>
#include <vector>

#include "toolbars/ToolbarLogic.h"

class CIconToolbar : public QToolBar {
 public:
  explicit CIconToolbar(QWidget* parent = nullptr);

  // The size the icons are loaded at (32 x 32 unless set); takes effect
  // with the next RebuildImages.
  void SetIconSize(int width, int height);
  int IconWidth() const { return m_iconWidth; }
  int IconHeight() const { return m_iconHeight; }

  // Appends an entry; 0.
  int AddButton(const std::string& text, unsigned commandId, unsigned iconId);
  // Appends a separator (text "X", command 0, the first entry's icon).
  void AddSeparator();
  const std::vector<travo::IconToolbarEntry>& Entries() const { return m_entries; }

  // Rebuilds every button from the entries: icons from the resources
  // (":/icons/<id>") at the icon size, text under them, buttons
  // icon width + 24 wide, or as wide as the widest caption needs, and at
  // least icon height + 18 high.
  void RebuildImages();

 private:
  std::vector<travo::IconToolbarEntry> m_entries;
  int m_iconWidth = 32;
  int m_iconHeight = 32;
};
