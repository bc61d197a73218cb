// The icon list chooser: rows of named entries, each with an icon from the
// program's "Devices" folder and a description in the HTML subset, of which
// the user picks one or more. It chooses a driver for a found instrument, the
// kind of instrument to add, measurement applications and the applications
// of a remote program (with a second column "State"). Model code reaches it
// through the prompt host with a ListChoiceRequest that carries icons.
//
// Fill it before running it modally; read the selection after OK. OK is
// greyed while no row is selected (the first row's details show all the
// same); a double click on a row selects and confirms it.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "PromptHost.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class CXHTMLStatic;

// One row of an application catalogue as the chooser shows it.
struct ChoiceEntry {
  std::string name;
  std::string icon;
  std::string description;
};

class CInstrumentAddDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CInstrumentAddDialog(QWidget* parent = nullptr);
  ~CInstrumentAddDialog() override;

  // The window title ("Choose From List" until set).
  void SetTitle(const std::string& title) { m_title = title; }
  // One row per device (travo::AddDeviceRows: "%s (Slot %d)" for a slot of a
  // device that uses slots, "Kestrelon.ico" for a device without icon), then
  // as LoadIcons.
  void AddDevices(const std::vector<travo::ChoiceDevice>& devices, int slot);
  // One row per catalogue entry, then as LoadIcons.
  void AddApplications(const std::vector<ChoiceEntry>& entries);
  // Replaces the rows and lists the icon files of the program's "Devices"
  // folder. A row beyond `icons` or `descriptions` has none.
  void LoadIcons(const std::vector<std::string>& names, const std::vector<std::string>& icons,
                 const std::vector<std::string>& descriptions);
  // The title of the name column ("Driver" until set).
  void SetFirstColumnTitle(const std::string& title) { m_firstColumnTitle = title; }
  // Adds a second column with one text and one icon file per row.
  void SetSecondColumn(const std::string& title, const std::vector<std::string>& texts,
                       const std::vector<std::string>& icons);
  // Only one row can be selected.
  void SetSingleSelection(bool single) { m_singleSelection = single; }
  // A row selected at the opening (-1, the default, or out of range: none).
  void SetPreselection(int row) { m_preselection = row; }

  // After OK: every selected row, in list order (replacing `selection`).
  void GetSelection(std::vector<unsigned>& selection) const { selection = m_selection; }
  // After a confirmation: the first selected row (-1 none) and the count.
  int GetFirstSelected() const { return m_firstSelected; }
  int GetSelectedCount() const { return m_selectedCount; }

  const std::string& GetIconFolder() const { return m_iconFolder; }

  void accept() override;
  void reject() override;
  void OnListDblclk();
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitDialog();
  void ShowDetails(int row);
  QString IconPath(int fileIndex) const;

  std::vector<unsigned> m_selection;
  std::vector<std::string> m_names;
  std::string m_firstColumnTitle = "Driver";
  std::vector<std::string> m_icons;
  std::vector<std::string> m_descriptions;
  std::vector<std::string> m_secondTexts;
  std::vector<std::string> m_secondIcons;
  std::string m_secondTitle;
  bool m_hasSecondColumn = false;
  std::string m_title = "Choose From List";
  std::string m_iconFolder;
  std::vector<std::string> m_iconFiles;
  bool m_singleSelection = false;
  int m_preselection = -1;

  QTreeWidget* m_list;
  QPushButton* m_ok;
  QLabel* m_icon;
  QLabel* m_name;
  CXHTMLStatic* m_description;
  int m_firstSelected = -1;
  int m_selectedCount = 0;
};
