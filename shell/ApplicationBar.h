// CApplicationBar: the "Application Launchpad", a docking bar that shows
// every registered measurement application as a large icon with its name,
// marks the active ones, activates an application on a click and reaches
// the application commands (menu 229). What it shows is
// travo::BuildLaunchpad (FrameBarLogic.h); this is the window over it.
//
// Item roles: Qt::UserRole the entry's row, kImageRole the image index,
// kOverlayRole the overlay (0, 1 or 2).
//
// GUI thread only.
#pragma once

#include <QIcon>
#include <cstdint>
#include <functional>
#include <vector>

#include "CommandIds.h"
#include "FrameBarIcons.h"
#include "FrameBarLogic.h"
#include "bars/SizingControlBarG.h"

class CDeviceGeneric;
class CObject;
class CTrevanorApp;
class QListWidget;
class QListWidgetItem;
class QMenu;

namespace travo {
class CommandTable;
}

class CApplicationBar : public CSizingControlBarG {
  Q_OBJECT

 public:
  enum : int { kImageRole = Qt::UserRole + 1, kOverlayRole = Qt::UserRole + 2 };
  // The measurement applications in registry order.
  using ApplicationSource = std::function<std::vector<CDeviceGeneric*>()>;

  CApplicationBar(CTrevanorApp& app, travo::CommandTable& commands, QWidget* parent = nullptr);
  ~CApplicationBar() override;

  // Loads the icons of the program's "Devices" folder after the fixed ones.
  void CreateContents();
  // Where the applications come from (default: the application object's
  // measurement applications).
  void SetApplicationSource(ApplicationSource source) { m_source = std::move(source); }

  // The bar's device-event handler: event 1 refreshes the list; 512
  // forgets the icon file list.
  void OnDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument);
  void Refresh();

  // The application of a row while it is registered, else null.
  CDeviceGeneric* ApplicationAt(int row) const;
  // A click or double click on a row: the application becomes the current
  // device and is activated (after the click's own handling).
  void OnItemClicked(int row);
  // Menu 229 with its entries' states from the command table.
  QMenu* BuildContextMenu(QWidget* parent);

  QListWidget* List() const { return m_list; }
  const std::vector<std::string>& IconFiles() const { return m_iconFiles; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QIcon ItemIcon(int image, int overlay);
  void OnCurrentChanged();
  void OnItemEdited(QListWidgetItem* item);
  void OnContextMenu(const QPoint& pos);

  CTrevanorApp& m_app;
  travo::CommandTable& m_commands;
  ApplicationSource m_source;
  QListWidget* m_list = nullptr;
  travo::BarImageList m_images{32};
  std::vector<std::string> m_iconFiles;
  std::vector<travo::LaunchpadItem> m_items;
  bool m_filling = false;
};
