#include "BrowseTreeBar.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "AppFrame.h"
#include "ChooserLogic.h"
#include "DeviceGeneric.h"
#include "DeviceUi.h"
#include "FrameBarIcons.h"
#include "Paths.h"
#include "TrevanorApp.h"

CBrowseTreeBar::CBrowseTreeBar(CTrevanorApp& app, QWidget* parent)
    : CSizingControlBarG(parent), m_app(app), m_logic(app) {
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  m_tree = new QTreeWidget(client);
  m_tree->setObjectName(QStringLiteral("101"));
  m_tree->setHeaderHidden(true);
  // A label is shown whole: the column is as wide as its widest label and
  // the tree scrolls sideways in a bar made narrower than that.
  m_tree->header()->setStretchLastSection(false);
  m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_tree->setTextElideMode(Qt::ElideNone);
  m_tree->setRootIsDecorated(true);
  m_tree->setIconSize(QSize(16, 16));
  m_tree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tree->installEventFilter(this);
  layout->addWidget(m_tree);
  setWidget(client);

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnItemDoubleClicked(item); });
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelectionChanged(); });
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnItemEdited(item); });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenu(pos); });
}

CBrowseTreeBar::~CBrowseTreeBar() = default;

void CBrowseTreeBar::CreateContents() {
  std::vector<std::string> files;
  m_images.Load(travo::BrowseTreeImageResources(), travo::ProgramFolder() + "Devices/", files);
  m_logic.SetIconFiles(std::move(files));
  m_logic.Rebuild();
  Fill();
}

int CBrowseTreeBar::LabelsWidth() const {
  const int scrollBar = m_tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tree);
  return static_cast<const QAbstractItemView*>(m_tree)->sizeHintForColumn(0) + 2 * m_tree->frameWidth() + scrollBar;
}

QIcon CBrowseTreeBar::Image(int image) const { return m_images.Image(image); }

QIcon CBrowseTreeBar::ItemIcon(int image, int overlay) {
  if (overlay == 0) return Image(image);
  return m_images.Composed(image, overlay == 1 ? travo::kBrowseOverlay1Image : travo::kBrowseOverlay2Image);
}

// ---- Events.

void CBrowseTreeBar::OnDeviceEvent(CObject*, uint32_t event, std::intptr_t) {
  if (m_logic.OnDeviceEvent(event)) Fill();
}

void CBrowseTreeBar::Fill() {
  m_filling = true;
  const QSignalBlocker block(m_tree);
  m_tree->clear();
  for (const travo::BrowseNode& node : m_logic.Model().roots) AddNode(node, nullptr);
  m_filling = false;
}

void CBrowseTreeBar::AddNode(const travo::BrowseNode& node, QTreeWidgetItem* parent) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
  item->setText(0, QString::fromStdString(node.text));
  item->setData(0, Qt::UserRole, node.data);
  item->setData(0, kImageRole, node.image);
  item->setData(0, kOverlayRole, node.overlay);
  if (node.image >= 0) item->setIcon(0, ItemIcon(node.image, node.overlay));
  if (node.bold) {
    QFont font = item->font(0);
    font.setBold(true);
    item->setFont(0, font);
  }
  // Only a device's own item can be renamed.
  if (travo::BrowseItemKind(node.data) == travo::kBrowseDevice) item->setFlags(item->flags() | Qt::ItemIsEditable);
  for (const travo::BrowseNode& child : node.children) AddNode(child, item);
  item->setExpanded(node.expanded);
}

// ---- Item commands.

int CBrowseTreeBar::OnItemCommand(unsigned id) {
  m_lastCommand = id;
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item) return m_logic.RunItemCommand(id, nullptr);
  const unsigned data = item->data(0, Qt::UserRole).toUInt();
  return m_logic.RunItemCommand(id, &data);
}

namespace {

// A context menu filled by a device.
class QtMenuBuilder : public travo::IMenuBuilder {
 public:
  explicit QtMenuBuilder(QMenu& menu) : m_menu(menu) {}
  void AddItem(unsigned id, const std::string& text) override {
    QAction* action = m_menu.addAction(QString::fromStdString(text));
    action->setData(id);
  }
  void Enable(unsigned id, bool enabled) override {
    if (QAction* action = Find(id)) action->setEnabled(enabled);
  }
  void Check(unsigned id, bool checked) override {
    if (QAction* action = Find(id)) {
      action->setCheckable(true);
      action->setChecked(checked);
    }
  }
  unsigned GetDefaultItem() const override { return m_default; }
  void SetDefaultItem(unsigned id) override {
    m_default = id;
    if (QAction* action = Find(id)) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
    }
  }

 private:
  QAction* Find(unsigned id) const {
    for (QAction* action : m_menu.actions())
      if (!action->isSeparator() && action->data().toUInt() == id) return action;
    return nullptr;
  }
  QMenu& m_menu;
  unsigned m_default = 0;
};

}  // namespace

QMenu* CBrowseTreeBar::BuildContextMenu(QTreeWidgetItem* item, QWidget* parent) {
  if (!item) return nullptr;
  const unsigned data = item->data(0, Qt::UserRole).toUInt();
  CDeviceGeneric* target = m_logic.Target(data);
  if (!target) return nullptr;
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("137"));
  menu->setProperty("itemData", data);
  QtMenuBuilder builder(*menu);
  if (!travo::BuildBrowseContextMenu(*target, data, builder)) {
    delete menu;
    return nullptr;
  }
  if (const unsigned id = builder.GetDefaultItem()) menu->setProperty("defaultItem", id);
  return menu;
}

void CBrowseTreeBar::RunMenuChoice(unsigned id, unsigned data) {
  m_lastCommand = id;
  // Entries the item does not take go on to the main window's commands.
  if (m_logic.RunItemCommand(id, &data) != 1)
    if (travo::IAppFrame* frame = m_app.GetFrame()) frame->PostCommand(id);
}

void CBrowseTreeBar::OnItemDoubleClicked(QTreeWidgetItem* item) {
  if (!item) return;
  m_tree->setCurrentItem(item);
  std::unique_ptr<QMenu> menu(BuildContextMenu(item, this));
  if (!menu) return;
  const unsigned id = menu->property("defaultItem").toUInt();
  const unsigned data = menu->property("itemData").toUInt();
  menu.reset();
  if (id == 0) return;
  m_lastCommand = id;
  if (m_logic.RunDefaultCommand(id, data) != 1)
    if (travo::IAppFrame* frame = m_app.GetFrame()) frame->PostCommand(id);
}

void CBrowseTreeBar::OnContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = m_tree->itemAt(pos);
  if (item) m_tree->setCurrentItem(item);
  QPointer<QMenu> menu = BuildContextMenu(m_tree->currentItem(), this);
  if (!menu) return;
  const unsigned data = menu->property("itemData").toUInt();
  const unsigned id = travo::RunBarMenu(menu, m_tree->viewport()->mapToGlobal(pos));
  // The tree may have been rebuilt while the menu was up: the command goes
  // to the item it was chosen for.
  if (id != 0) RunMenuChoice(id, data);
}

// ---- Tree notifications.

void CBrowseTreeBar::OnSelectionChanged() {
  if (m_filling) return;
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item) return;
  const unsigned data = item->data(0, Qt::UserRole).toUInt();
  if (travo::BrowseItemKind(data) != travo::kBrowseDevice) return;
  if (CDeviceGeneric* device = m_logic.DeviceOfItem(data)) device->OpenPlot(-3, 1);
}

void CBrowseTreeBar::OnItemEdited(QTreeWidgetItem* item) {
  if (m_filling || !item) return;
  const unsigned data = item->data(0, Qt::UserRole).toUInt();
  if (travo::BrowseItemKind(data) != travo::kBrowseDevice) return;
  CDeviceGeneric* device = m_logic.DeviceOfItem(data);
  if (!device) return;
  const std::string text = item->text(0).toStdString();
  if (!text.empty() && device->CanRename()) device->Rename(text.c_str());
  // The item shows the name the device has now.
  const QSignalBlocker block(m_tree);
  item->setText(0, QString::fromStdString(device->GetName()));
}

bool CBrowseTreeBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_tree && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    OnItemCommand(travo::cmd::kDeviceDelete);
    return true;
  }
  return CSizingControlBarG::eventFilter(watched, event);
}
