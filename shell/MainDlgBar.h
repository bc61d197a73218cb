// CMainDlgBar: the dialog bar in the main frame's rebar: edit 1013 shows
// the prominent status text, button 32877 ("Kestrelon", image 155) runs
// command 32877 (the maker's web site).
#pragma once

#include <QWidget>

#include "CommandIds.h"

class QLineEdit;
class QPushButton;

namespace travo {
class CommandTable;
}

class CMainDlgBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStatusEdit = 1013;

  explicit CMainDlgBar(travo::CommandTable& commands, QWidget* parent = nullptr);

  // Control 1013.
  QLineEdit* StatusEdit() const { return m_edit; }
  QPushButton* MakerButton() const { return m_button; }
  // Puts the text into edit 1013, its beginning in view and the whole text
  // in the edit's tooltip, and repaints it at once.
  void SetStatusText(const QString& text);

 private:
  QLineEdit* m_edit;
  QPushButton* m_button;
};
