// A property sheet that can show its pages as a tree ("PageTree") beside a
// page frame instead of as tabs. Page captions written as paths ("Laser::
// Power") build the hierarchy (sheets/SheetLogic.h); a node without a page
// of its own hides the page and shows the empty-page text in the frame.
// With tree mode off it is the tab sheet.
//
// Tree mode, the frame's caption, the tree's images and the tree width are
// fixed before the window exists. GUI thread only.
#pragma once

#include <QList>
#include <QPixmap>
#include <QSize>
#include <vector>

#include "sheets/PropertySheet.h"
#include "sheets/SheetLogic.h"

class CPropPageFrame;
class QTreeWidget;
class QTreeWidgetItem;

class CTreePropSheet : public CPropertySheet {
  Q_OBJECT

 public:
  static constexpr int kTreeId = 32494;
  static constexpr int kFrameId = 65535;
  static constexpr int kDefaultTreeWidth = 150;

  CTreePropSheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
  ~CTreePropSheet() override;

  // False once the window exists. The caption and image flags are taken
  // only with tree mode on.
  bool SetTreeMode(bool tree, bool pageCaption = false, bool treeImages = false);
  bool IsTreeMode() const { return m_treeMode; }
  // False once the window exists.
  bool SetTreeWidth(int width);
  // A copy of `images`; their last two are the fallbacks of pages without
  // an image and of nodes without a page. The tree is filled again when
  // the sheet is open.
  bool SetDefaultTreeImages(const QList<QPixmap>& images);
  // `image` indexes the tree's images: the pages' own icons first (in page
  // order, pages without one left out), then the default images.
  void SetPageImage(CPropertyPage* page, int image);
  // -1 when the page has none.
  int GetPageImage(const CPropertyPage* page) const;
  // The format of the empty-page text ("%s" takes the node's caption).
  void SetEmptyPageTextFormat(const QString& format);

  // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous node depth first,
  // with wrap (the next or previous page without the tree).
  void ActivateNextPage();
  void ActivatePreviousPage();

  // Null before the window exists or in tab mode.
  QTreeWidget* GetPageTreeControl() const { return m_tree; }
  CPropPageFrame* GetFrame() const { return m_frame; }
  // The nodes as last filled in.
  const travo::SheetTree& Nodes() const { return m_nodes; }

 protected:
  // `format` with the node's caption.
  virtual QString FormatEmptyPageText(const QString& format, const QString& caption);
  // The tree control (a plain one); the sheet sets it up.
  virtual QTreeWidget* NewTreeControl();
  // The page frame (a CPropPageFrameDefault); its window owns it.
  virtual CPropPageFrame* NewPageFrame();

  void OnInitDialog() override;
  void OnPagesChanged() override;
  void OnActivePageChanged() override;
  void OnCtrlTab(bool backward) override;
  void InsertPageWidget(CPropertyPage* page, int index) override;
  void RemovePageWidget(CPropertyPage* page) override;
  void ShowPageWidget(CPropertyPage* page) override;
  void PageCaptionChanged(CPropertyPage* page) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class VetoSelection;
  bool InTree() const { return m_treeMode && m_tree; }
  void FillTree();
  void FitTreeToLabels();
  // Selects the node of the active page without asking anyone.
  void SelectActiveNode();
  // Before the tree's current node changes: false keeps the old one.
  bool OnSelChanging(QTreeWidgetItem* to);
  void OnSelChanged();
  int NodeOf(const QTreeWidgetItem* item) const;
  void PlacePages();
  // Index of the page's own icon among the pages' icons, or -1.
  int TabImage(int page) const;

  bool m_treeMode = true;
  bool m_pageCaption = false;
  bool m_treeImages = false;
  int m_treeWidth = kDefaultTreeWidth;
  bool m_guard = false;
  QTreeWidget* m_tree = nullptr;
  CPropPageFrame* m_frame = nullptr;
  QWidget* m_pageHost = nullptr;
  QSize m_imageSize{16, 16};
  QList<QPixmap> m_defaultImages;
  QList<QPixmap> m_treeImageList;
  std::vector<const CPropertyPage*> m_imagePages;
  std::vector<int> m_imageIndices;
  QString m_emptyFormat;
  travo::SheetTree m_nodes;
  std::vector<QTreeWidgetItem*> m_items;
};
