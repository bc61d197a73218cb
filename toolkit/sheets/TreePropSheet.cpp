#include "sheets/TreePropSheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

#include "sheets/PropPageFrame.h"

namespace {

constexpr int kPageRole = Qt::UserRole;
constexpr int kNodeRole = Qt::UserRole + 1;

// Rows 6 pixels taller than the style makes them.
class TallerRows : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(size.height() + 6);
    return size;
  }
};

}  // namespace

// The tree's selection, which asks the sheet before its current node moves:
// a page that refuses to be left keeps its node selected, whether the move
// came from the mouse, the keyboard or code.
class CTreePropSheet::VetoSelection : public QItemSelectionModel {
 public:
  VetoSelection(QAbstractItemModel* model, CTreePropSheet* sheet) : QItemSelectionModel(model, sheet), m_sheet(sheet) {}

  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (!m_sheet->m_guard && index.isValid() && index != currentIndex() &&
        !m_sheet->OnSelChanging(m_sheet->m_tree->itemFromIndex(index)))
      return;
    QItemSelectionModel::setCurrentIndex(index, command);
  }

  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    // A click selects after it has tried to move the current node; when the
    // move was refused, the selection stays with the current node too.
    if (!m_sheet->m_guard && (command & QItemSelectionModel::Select) && currentIndex().isValid() &&
        !selection.isEmpty() && !selection.contains(currentIndex()))
      return;
    QItemSelectionModel::select(selection, command);
  }
  using QItemSelectionModel::select;

 private:
  CTreePropSheet* m_sheet;
};

CTreePropSheet::CTreePropSheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage) {}

CTreePropSheet::~CTreePropSheet() = default;

bool CTreePropSheet::SetTreeMode(bool tree, bool pageCaption, bool treeImages) {
  if (IsCreated()) return false;
  m_treeMode = tree;
  if (tree) {
    m_pageCaption = pageCaption;
    m_treeImages = treeImages;
  }
  return true;
}

bool CTreePropSheet::SetTreeWidth(int width) {
  if (IsCreated()) return false;
  m_treeWidth = width;
  return true;
}

bool CTreePropSheet::SetDefaultTreeImages(const QList<QPixmap>& images) {
  m_defaultImages.clear();
  for (const QPixmap& image : images) m_defaultImages.append(image.copy());
  if (InTree()) FillTree();
  return true;
}

void CTreePropSheet::SetPageImage(CPropertyPage* page, int image) {
  auto it = std::find(m_imagePages.begin(), m_imagePages.end(), page);
  if (it == m_imagePages.end()) {
    m_imagePages.push_back(page);
    m_imageIndices.push_back(image);
  } else {
    m_imageIndices[it - m_imagePages.begin()] = image;
  }
  if (InTree() && m_treeImages) FillTree();
}

int CTreePropSheet::GetPageImage(const CPropertyPage* page) const {
  auto it = std::find(m_imagePages.begin(), m_imagePages.end(), page);
  return it == m_imagePages.end() ? -1 : m_imageIndices[it - m_imagePages.begin()];
}

void CTreePropSheet::SetEmptyPageTextFormat(const QString& format) {
  m_emptyFormat = format;
  if (InTree()) OnSelChanged();
}

QString CTreePropSheet::FormatEmptyPageText(const QString& format, const QString& caption) {
  return QString::fromStdString(travo::FormatEmptyText(format.toStdString(), caption.toStdString()));
}

QTreeWidget* CTreePropSheet::NewTreeControl() { return new QTreeWidget; }

CPropPageFrame* CTreePropSheet::NewPageFrame() { return new CPropPageFrameDefault; }

void CTreePropSheet::OnInitDialog() {
  if (!m_treeMode) return;
  QTabWidget* tabs = TabWidget();
  if (!m_defaultImages.isEmpty()) m_imageSize = m_defaultImages.first().size();

  // The pages leave the tab control, which is hidden and disabled. The
  // base's guarded removal keeps the tab control's change of current tab
  // from activating (and so marking as shown) every page on the way.
  for (int i = 0; i < GetPageCount(); ++i) CPropertySheet::RemovePageWidget(GetPage(i));
  while (tabs->count() > 0) tabs->removeTab(0);
  tabs->hide();
  tabs->setEnabled(false);

  m_frame = NewPageFrame();
  m_frame->CreateFrame(this, tabs->geometry(), kFrameId);
  QWidget* frame = m_frame->GetFrameWnd();
  m_frame->EnableCaption(m_pageCaption);
  // The caption is as high as a tab.
  {
    QTabBar probe;
    probe.addTab(QString());
    m_frame->SetCaptionSize(probe.tabRect(0).height());
  }
  BodyLayout()->addWidget(frame, 1);
  frame->installEventFilter(this);
  m_pageHost = new QWidget(frame);
  m_pageHost->setObjectName(QStringLiteral("PageHost"));
  m_pageHost->installEventFilter(this);

  m_tree = NewTreeControl();
  m_tree->setObjectName(QStringLiteral("PageTree"));
  m_tree->setProperty("controlId", kTreeId);
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setFocusPolicy(Qt::StrongFocus);
  m_tree->setFixedWidth(std::max(0, m_treeWidth - 5));
  m_tree->setItemDelegate(new TallerRows(m_tree));
  if (m_treeImages) m_tree->setIconSize(m_imageSize);
  QItemSelectionModel* old = m_tree->selectionModel();
  auto* selection = new VetoSelection(m_tree->model(), this);
  m_tree->setSelectionModel(selection);
  delete old;
  // The tree widget's own current-item signal stays with the old model.
  connect(selection, &QItemSelectionModel::currentChanged, this, [this] { OnSelChanged(); });
  BodyLayout()->insertWidget(0, m_tree);
  BodyLayout()->setSpacing(5);

  for (int i = 0; i < GetPageCount(); ++i) InsertPageWidget(GetPage(i), i);
  FillTree();
}

void CTreePropSheet::OnPagesChanged() {
  if (!InTree()) return;
  FillTree();
  SelectActiveNode();
  OnSelChanged();
}

void CTreePropSheet::OnActivePageChanged() {
  // While the tree itself moves, the node is already the right one.
  if (!InTree() || m_guard) return;
  SelectActiveNode();
  OnSelChanged();
}

void CTreePropSheet::OnCtrlTab(bool backward) {
  if (backward)
    ActivatePreviousPage();
  else
    ActivateNextPage();
}

void CTreePropSheet::ActivateNextPage() {
  if (!InTree()) {
    CPropertySheet::OnCtrlTab(false);
    return;
  }
  const int next = m_nodes.Next(NodeOf(m_tree->currentItem()));
  if (next >= 0) m_tree->setCurrentItem(m_items[next]);
}

void CTreePropSheet::ActivatePreviousPage() {
  if (!InTree()) {
    CPropertySheet::OnCtrlTab(true);
    return;
  }
  const int previous = m_nodes.Previous(NodeOf(m_tree->currentItem()));
  if (previous >= 0) m_tree->setCurrentItem(m_items[previous]);
}

void CTreePropSheet::InsertPageWidget(CPropertyPage* page, int index) {
  if (!InTree()) {
    CPropertySheet::InsertPageWidget(page, index);
    return;
  }
  page->setParent(m_pageHost);
  page->setAutoFillBackground(true);  // the frame's message must not show through
  page->setGeometry(m_pageHost->rect());
  page->hide();
  PlacePages();
}

void CTreePropSheet::RemovePageWidget(CPropertyPage* page) {
  auto it = std::find(m_imagePages.begin(), m_imagePages.end(), page);
  if (it != m_imagePages.end()) {
    m_imageIndices.erase(m_imageIndices.begin() + (it - m_imagePages.begin()));
    m_imagePages.erase(it);
  }
  if (!InTree()) {
    CPropertySheet::RemovePageWidget(page);
    return;
  }
  page->hide();
}

void CTreePropSheet::ShowPageWidget(CPropertyPage* page) {
  if (!InTree()) {
    CPropertySheet::ShowPageWidget(page);
    return;
  }
  for (int i = 0; i < GetPageCount(); ++i)
    if (GetPage(i) != page) GetPage(i)->hide();
  page->setGeometry(m_pageHost->rect());
  page->show();
  page->raise();
}

void CTreePropSheet::PageCaptionChanged(CPropertyPage* page) {
  if (!InTree()) {
    CPropertySheet::PageCaptionChanged(page);
    return;
  }
  OnPagesChanged();
}

int CTreePropSheet::TabImage(int page) const {
  if (!GetPage(page) || GetPage(page)->Icon().isNull()) return -1;
  int image = 0;
  for (int i = 0; i < page; ++i)
    if (!GetPage(i)->Icon().isNull()) ++image;
  return image;
}

void CTreePropSheet::FillTree() {
  const bool wasGuarded = m_guard;
  m_guard = true;
  m_tree->clear();
  m_items.clear();
  m_nodes = travo::SheetTree();

  m_treeImageList.clear();
  if (m_treeImages) {
    for (int i = 0; i < GetPageCount(); ++i)
      if (!GetPage(i)->Icon().isNull()) m_treeImageList.append(GetPage(i)->Icon().pixmap(m_imageSize));
    for (const QPixmap& image : m_defaultImages) m_treeImageList.append(image);
  }
  const int imageCount = int(m_treeImageList.size());
  const bool haveDefaults = !m_defaultImages.isEmpty();

  std::vector<int> nodeImage;
  for (int i = 0; i < GetPageCount(); ++i) {
    const int before = m_nodes.Count();
    const int node = m_nodes.AddPage(GetPage(i)->Caption().left(260).toStdString(), i);
    nodeImage.resize(m_nodes.Count(), -1);
    // New groups on the way take the second-to-last image.
    for (int made = before; made < m_nodes.Count(); ++made)
      if (made != node && haveDefaults) nodeImage[made] = imageCount - 2;
    int image = GetPageImage(GetPage(i));
    if (image < 0) image = TabImage(i);
    if (image < 0 && haveDefaults) image = imageCount - 1;
    nodeImage[node] = image;
  }

  m_items.resize(m_nodes.Count(), nullptr);
  for (int n = 0; n < m_nodes.Count(); ++n) {
    const travo::SheetTree::Node& node = m_nodes.At(n);
    auto* item = node.parent < 0 ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(m_items[node.parent]);
    item->setText(0, QString::fromStdString(node.text));
    item->setData(0, kPageRole, node.page);
    item->setData(0, kNodeRole, n);
    const int image = nodeImage[n];
    if (m_treeImages && image >= 0 && image < imageCount) item->setIcon(0, QIcon(m_treeImageList[image]));
    m_items[n] = item;
  }
  // Top-level nodes are expanded after filling.
  for (int root : m_nodes.Roots()) m_items[root]->setExpanded(true);
  m_guard = wasGuarded;
  FitTreeToLabels();
}

void CTreePropSheet::FitTreeToLabels() {
  // The tree is as wide as asked, or as its widest open label needs on
  // this font (indentation and icon included): a page's name is never
  // elided. Room for a vertical scroll bar in case the pages outgrow it.
  const int labels = static_cast<const QAbstractItemView*>(m_tree)->sizeHintForColumn(0) + 2 * m_tree->frameWidth() +
                     m_tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tree);
  m_tree->setFixedWidth(std::max(m_treeWidth - 5, labels));
}

void CTreePropSheet::SelectActiveNode() {
  const int node = m_nodes.NodeOfPage(GetActiveIndex());
  if (node < 0) return;
  const bool wasGuarded = m_guard;
  m_guard = true;
  m_tree->setCurrentItem(m_items[node]);
  m_guard = wasGuarded;
}

int CTreePropSheet::NodeOf(const QTreeWidgetItem* item) const { return item ? item->data(0, kNodeRole).toInt() : -1; }

bool CTreePropSheet::OnSelChanging(QTreeWidgetItem* to) {
  if (!to) return true;
  m_guard = true;
  const int page = to->data(0, kPageRole).toInt();
  const bool ok = page >= 0 ? SetActivePage(page) : ReleaseActivePage();
  m_guard = false;
  return ok;
}

void CTreePropSheet::OnSelChanged() {
  QTreeWidgetItem* item = m_tree ? m_tree->currentItem() : nullptr;
  if (!item || !m_frame) return;
  CPropertyPage* active = GetActivePage();
  const bool pageShown = active && !active->isHidden();
  if (!pageShown) m_frame->SetEmptyText(FormatEmptyPageText(m_emptyFormat, item->text(0)));
  if (!m_frame->GetShowCaption()) return;
  QPixmap icon;
  if (!m_treeImages) {
    const int page = item->data(0, kPageRole).toInt();
    if (page >= 0 && active && !active->Icon().isNull()) icon = active->Icon().pixmap(m_imageSize);
  } else if (!item->icon(0).isNull()) {
    icon = item->icon(0).pixmap(m_imageSize);
  }
  m_frame->SetCaptionTextIcon(item->text(0), icon);
}

void CTreePropSheet::PlacePages() {
  if (!m_frame || !m_pageHost) return;
  m_pageHost->setGeometry(m_frame->GetEmptyTextRect());
  // The frame is at least as large as the largest page.
  QSize largest(0, 0);
  for (int i = 0; i < GetPageCount(); ++i)
    largest = largest.expandedTo(GetPage(i)->sizeHint()).expandedTo(GetPage(i)->minimumSize());
  const int caption = m_frame->GetShowCaption() ? m_frame->GetCaptionSize() : 0;
  m_frame->GetFrameWnd()->setMinimumSize(largest.width(), largest.height() + caption);
}

bool CTreePropSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && m_frame && m_pageHost) {
    if (watched == m_frame->GetFrameWnd()) {
      m_pageHost->setGeometry(m_frame->GetEmptyTextRect());
    } else if (watched == m_pageHost) {
      for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->setGeometry(m_pageHost->rect());
    }
  }
  return CPropertySheet::eventFilter(watched, event);
}
