// CBrowseTreeBar: the object browser "My Bar", a docking bar with a tree of
// the registered instruments, measurement applications and gallery
// documents grouped by kind, the bars and plots of every active device, and
// the own-files and history groups. Its items reach each device's context
// menu and menu commands. What it shows and where commands go is
// travo::BrowseTreeLogic (FrameBarLogic.h); this is the window over it.
//
// Item roles: Qt::UserRole the item data, kImageRole the image index,
// kOverlayRole the overlay (0, 1 or 2).
//
// GUI thread only.
#pragma once

#include <QIcon>
#include <cstdint>

#include "CommandIds.h"
#include "FrameBarIcons.h"
#include "FrameBarLogic.h"
#include "bars/SizingControlBarG.h"

class CObject;
class CTrevanorApp;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class CBrowseTreeBar : public CSizingControlBarG {
  Q_OBJECT

 public:
  enum : int { kImageRole = Qt::UserRole + 1, kOverlayRole = Qt::UserRole + 2 };

  explicit CBrowseTreeBar(CTrevanorApp& app, QWidget* parent = nullptr);
  ~CBrowseTreeBar() override;

  // Loads the icons of the program's "Devices" folder after the fixed ones
  // and builds the tree once.
  void CreateContents();

  // The bar's device-event handler (kDeviceEventMessage): event 1 rebuilds the
  // tree unless an item command runs; 512 empties the device array.
  void OnDeviceEvent(CObject* source, uint32_t event, std::intptr_t argument);

  // A menu command of the bar on the selected item (-1 without one).
  int OnItemCommand(unsigned id);
  // The double click on an item: its menu's default entry as an item
  // command, posted to the main window when the item does not take it.
  void OnItemDoubleClicked(QTreeWidgetItem* item);
  // The item's context menu (null when it has none), its entries' states
  // brought up to date; the properties "itemData" and "defaultItem" hold
  // the item data it was built for and its default entry (0: none).
  QMenu* BuildContextMenu(QTreeWidgetItem* item, QWidget* parent);
  // A command chosen for the item of `data`: an item command, or posted to
  // the main window when the item does not take it.
  void RunMenuChoice(unsigned id, unsigned data);

  QTreeWidget* Tree() const { return m_tree; }
  // The width that shows every label of the open branches whole, with room
  // for the tree's frame and a vertical scroll bar.
  int LabelsWidth() const;
  travo::BrowseTreeLogic& Logic() { return m_logic; }
  unsigned LastCommand() const { return m_lastCommand; }
  // The image an index names: a fixed image or a "Devices" icon.
  QIcon Image(int image) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void AddNode(const travo::BrowseNode& node, QTreeWidgetItem* parent);
  QIcon ItemIcon(int image, int overlay);
  void OnSelectionChanged();
  void OnItemEdited(QTreeWidgetItem* item);
  void OnContextMenu(const QPoint& pos);

  CTrevanorApp& m_app;
  travo::BrowseTreeLogic m_logic;
  QTreeWidget* m_tree = nullptr;
  travo::BarImageList m_images{16};
  unsigned m_lastCommand = 0;
  bool m_filling = false;
};
