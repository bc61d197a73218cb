#include "InstrumentAddDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ChooserLogic.h"
#include "Paths.h"
#include "QtText.h"
#include "XHTMLStatic.h"

using travo::ToQString;

namespace {

const std::string& At(const std::vector<std::string>& list, int row) {
  static const std::string none;
  return row >= 0 && static_cast<size_t>(row) < list.size() ? list[static_cast<size_t>(row)] : none;
}

}  // namespace

CInstrumentAddDialog::CInstrumentAddDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Choose Instrument");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("list");
  m_list->setRootIsDecorated(false);
  m_list->setIconSize(QSize(16, 16));
  m_list->setMinimumSize(300, 330);
  m_list->header()->setStretchLastSection(false);

  m_icon = new QLabel(this);
  m_icon->setObjectName("icon");
  m_icon->setFixedSize(32, 32);
  m_name = new QLabel(this);
  m_name->setObjectName("name");
  m_name->setTextFormat(Qt::PlainText);
  m_name->setWordWrap(true);
  m_description = new CXHTMLStatic(this);
  m_description->setObjectName("description");
  m_description->setMinimumSize(280, 220);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  m_ok->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* heading = new QHBoxLayout;
  heading->addWidget(m_icon);
  heading->addWidget(m_name, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(heading);
  right->addWidget(new QLabel("Description:", this));
  right->addWidget(m_description, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(m_list, 1);
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);

  connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (current) ShowDetails(m_list->indexOfTopLevelItem(current));
  });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblclk(); });
  // The first row's details show while no row is chosen: OK waits for a
  // choice instead of looking as if it would take the row described.
  connect(m_list, &QTreeWidget::itemSelectionChanged, this,
          [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); });
}

CInstrumentAddDialog::~CInstrumentAddDialog() = default;

void CInstrumentAddDialog::AddDevices(const std::vector<travo::ChoiceDevice>& devices, int slot) {
  travo::ListChoiceRequest rows;
  travo::AddDeviceRows(rows, devices, slot);
  LoadIcons(rows.items, rows.icons, rows.descriptions);
}

void CInstrumentAddDialog::AddApplications(const std::vector<ChoiceEntry>& entries) {
  std::vector<std::string> names, icons, descriptions;
  for (const ChoiceEntry& entry : entries) {
    names.push_back(entry.name);
    icons.push_back(entry.icon);
    descriptions.push_back(entry.description);
  }
  LoadIcons(names, icons, descriptions);
}

void CInstrumentAddDialog::LoadIcons(const std::vector<std::string>& names, const std::vector<std::string>& icons,
                                     const std::vector<std::string>& descriptions) {
  m_names = names;
  m_icons = icons;
  m_descriptions = descriptions;
  m_iconFolder = travo::ProgramFolder() + "Devices/";
  m_iconFiles = travo::ListIconFiles(m_iconFolder);
}

void CInstrumentAddDialog::SetSecondColumn(const std::string& title, const std::vector<std::string>& texts,
                                           const std::vector<std::string>& icons) {
  m_hasSecondColumn = true;
  m_secondTitle = title;
  m_secondTexts = texts;
  m_secondIcons = icons;
}

QString CInstrumentAddDialog::IconPath(int fileIndex) const {
  return ToQString(m_iconFolder + m_iconFiles[static_cast<size_t>(fileIndex)]);
}

void CInstrumentAddDialog::setVisible(bool visible) {
  if (visible && !isVisible()) InitDialog();
  QDialog::setVisible(visible);
}

void CInstrumentAddDialog::InitDialog() {
  // The image of an icon file is its place in the folder listing.
  std::vector<QIcon> images;
  for (int i = 0; i < static_cast<int>(m_iconFiles.size()); ++i) {
    QIcon icon;
    const QString path = IconPath(i);
    icon.addPixmap(QIcon(path).pixmap(32, 32));
    icon.addPixmap(QIcon(path).pixmap(16, 16));
    images.push_back(icon);
  }
  auto imageOf = [&](const std::string& name, bool fallBack) -> QIcon {
    int index = travo::FindIconFile(m_iconFiles, name);
    if (index < 0 && fallBack && !images.empty()) index = 0;
    return index >= 0 ? images[static_cast<size_t>(index)] : QIcon();
  };

  m_list->clear();
  m_list->setSelectionMode(m_singleSelection ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
  QStringList headers{ToQString(m_firstColumnTitle)};
  if (m_hasSecondColumn) headers << ToQString(m_secondTitle);
  m_list->setColumnCount(static_cast<int>(headers.size()));
  m_list->setHeaderLabels(headers);
  for (int row = 0; row < static_cast<int>(m_names.size()); ++row) {
    auto* item = new QTreeWidgetItem(m_list, QStringList{ToQString(m_names[static_cast<size_t>(row)])});
    item->setIcon(0, imageOf(At(m_icons, row), true));
    if (m_hasSecondColumn) {
      item->setText(1, ToQString(At(m_secondTexts, row)));
      item->setIcon(1, imageOf(At(m_secondIcons, row), false));
    }
  }
  setWindowTitle(ToQString(m_title));

  // The details of the first row show; no row is selected unless asked.
  if (!m_names.empty()) {
    const bool preselect = m_preselection >= 0 && m_preselection < static_cast<int>(m_names.size());
    QTreeWidgetItem* mark = m_list->topLevelItem(preselect ? m_preselection : 0);
    m_list->setCurrentItem(mark, 0, preselect ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    ShowDetails(m_list->indexOfTopLevelItem(mark));
  }
  m_ok->setEnabled(!m_list->selectedItems().isEmpty());
}

void CInstrumentAddDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Sized by now: the columns share the list's client width.
  const travo::ChooserColumnWidths widths = travo::ChooserColumns(m_list->viewport()->width(), m_hasSecondColumn);
  m_list->setColumnWidth(0, widths.first);
  if (m_hasSecondColumn) m_list->setColumnWidth(1, widths.second);
}

void CInstrumentAddDialog::ShowDetails(int row) {
  if (row < 0 || row >= static_cast<int>(m_names.size())) return;
  m_name->setText(ToQString(m_names[static_cast<size_t>(row)]));
  // A row without a description shows none rather than the last row's.
  m_description->SetWindowText(At(m_descriptions, row));
  // A row whose icon file is missing leaves the picture as it is.
  const int index = travo::FindIconFile(m_iconFiles, At(m_icons, row));
  if (index < 0) return;
  m_icon->setPixmap(QIcon(IconPath(index)).pixmap(32, 32));
  m_icon->update();
}

void CInstrumentAddDialog::accept() {
  std::vector<unsigned> rows;
  for (QTreeWidgetItem* item : m_list->selectedItems()) {
    const int row = m_list->indexOfTopLevelItem(item);
    if (row >= 0) rows.push_back(static_cast<unsigned>(row));
  }
  std::sort(rows.begin(), rows.end());
  m_firstSelected = rows.empty() ? -1 : static_cast<int>(rows.front());
  m_selectedCount = static_cast<int>(rows.size());
  if (rows.empty()) return;
  m_selection = std::move(rows);
  done(travo::IDOK);
}

void CInstrumentAddDialog::reject() { done(travo::IDCANCEL); }

void CInstrumentAddDialog::OnListDblclk() { accept(); }
