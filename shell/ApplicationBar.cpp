#include "ApplicationBar.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "AppFrame.h"
#include "CommandTable.h"
#include "DeviceGeneric.h"
#include "FrameBarIcons.h"
#include "Paths.h"
#include "TrevanorApp.h"
#include "services/AppDeviceEvents.h"

CApplicationBar::CApplicationBar(CTrevanorApp& app, travo::CommandTable& commands, QWidget* parent)
    : CSizingControlBarG(parent), m_app(app), m_commands(commands) {
  m_source = [this] {
    std::vector<CDeviceGeneric*> applications;
    for (int i = 0; i < m_app.GetApplicationCount(); ++i) applications.push_back(m_app.GetApplication(i));
    return applications;
  };
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  m_list = new QListWidget(client);
  m_list->setObjectName(QStringLiteral("131"));
  m_list->setViewMode(QListView::IconMode);
  m_list->setIconSize(QSize(32, 32));
  m_list->setResizeMode(QListView::Adjust);
  m_list->setMovement(QListView::Static);
  m_list->setWordWrap(true);
  m_list->setGridSize(QSize(96, 64));
  m_list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->installEventFilter(this);
  layout->addWidget(m_list);
  setWidget(client);

  connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { OnItemClicked(m_list->row(item)); });
  connect(m_list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OnItemClicked(m_list->row(item)); });
  connect(m_list, &QListWidget::currentItemChanged, this, [this] { OnCurrentChanged(); });
  connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { OnItemEdited(item); });
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenu(pos); });
}

CApplicationBar::~CApplicationBar() = default;

void CApplicationBar::CreateContents() {
  m_images.Load(travo::LaunchpadImageResources(), travo::ProgramFolder() + "Devices/", m_iconFiles);
  Refresh();
}

QIcon CApplicationBar::ItemIcon(int image, int overlay) {
  if (overlay == 0) return m_images.Image(image);
  // Overlays 1 and 2 are images 2 and 3.
  return m_images.Composed(image, overlay + 1);
}

void CApplicationBar::OnDeviceEvent(CObject*, uint32_t event, std::intptr_t) {
  if (event == travo::kDeviceEventForgetDevices) m_iconFiles.clear();
  if (event == travo::kDeviceEventStateChanged) Refresh();
}

void CApplicationBar::Refresh() {
  m_filling = true;
  const QSignalBlocker block(m_list);
  m_list->clear();
  m_items = travo::BuildLaunchpad(m_source ? m_source() : std::vector<CDeviceGeneric*>{}, m_iconFiles);
  for (size_t i = 0; i < m_items.size(); ++i) {
    const travo::LaunchpadItem& entry = m_items[i];
    auto* item = new QListWidgetItem(ItemIcon(entry.image, entry.overlay), QString::fromStdString(entry.text));
    item->setData(Qt::UserRole, static_cast<int>(i));
    item->setData(kImageRole, entry.image);
    item->setData(kOverlayRole, entry.overlay);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_list->addItem(item);
  }
  m_filling = false;
}

CDeviceGeneric* CApplicationBar::ApplicationAt(int row) const {
  if (row < 0 || row >= static_cast<int>(m_items.size())) return nullptr;
  CDeviceGeneric* application = m_items[row].application;
  // The list shows what the last refresh saw; an application deleted since
  // is not reached.
  return m_app.GetDeviceIndex(application, nullptr) >= 0 ? application : nullptr;
}

void CApplicationBar::OnItemClicked(int row) {
  CDeviceGeneric* application = ApplicationAt(row);
  if (!application) return;
  m_app.SetCurrentDevice(application);
  // The activation may refresh the list: it runs once the click is done.
  QPointer<CApplicationBar> self(this);
  QMetaObject::invokeMethod(
      this,
      [this, self, application] {
        if (!self || m_app.GetDeviceIndex(application, nullptr) < 0) return;
        m_app.SetCurrentDevice(application);
        m_app.OnActivate();
      },
      Qt::QueuedConnection);
}

void CApplicationBar::OnCurrentChanged() {
  if (m_filling) return;
  if (CDeviceGeneric* application = ApplicationAt(m_list->currentRow())) m_app.SetCurrentDevice(application);
}

void CApplicationBar::OnItemEdited(QListWidgetItem* item) {
  if (m_filling || !item) return;
  CDeviceGeneric* application = ApplicationAt(m_list->row(item));
  if (!application) return;
  const std::string text = item->text().toStdString();
  if (!text.empty()) application->Rename(text.c_str());
  // The item shows the name the application has now.
  const QSignalBlocker block(m_list);
  item->setText(QString::fromStdString(application->GetName()));
}

QMenu* CApplicationBar::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("229"));
  auto add = [&](unsigned id, const char* text) {
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setData(id);
    action->setEnabled(m_commands.Query(id).enabled);
  };
  add(travo::cmd::kAddApplication, "Add Application");
  add(travo::cmd::kDeleteApplication, "Delete Application");
  add(travo::cmd::kRenameApplication, "Rename Application");
  menu->addSeparator();
  add(travo::cmd::kServerProperties, "Device Server Properties");
  return menu;
}

void CApplicationBar::OnContextMenu(const QPoint& pos) {
  if (QListWidgetItem* item = m_list->itemAt(pos))
    if (CDeviceGeneric* application = ApplicationAt(m_list->row(item))) m_app.SetCurrentDevice(application);
  const unsigned id = travo::RunBarMenu(BuildContextMenu(this), m_list->viewport()->mapToGlobal(pos));
  if (id != 0) m_commands.Execute(id);
}

bool CApplicationBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (travo::IAppFrame* frame = m_app.GetFrame()) frame->PostCommand(travo::cmd::kDeleteApplication);
    return true;
  }
  return CSizingControlBarG::eventFilter(watched, event);
}
