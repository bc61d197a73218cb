// The check list box: a framed window holding a tree of text items, each
// with a three-state check box drawn from bitmaps (checked, unchecked,
// middle). CCheckList owns the items, the bitmaps and the font; its inner
// CCheckControl draws the visible rows, scrolls them (rows vertically,
// pixels horizontally), selects an item on a click and toggles its mark
// when the click falls on its box, keeping parents and descendants
// consistent (lists/CheckListLogic.h). GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <string>

#include "lists/CheckListLogic.h"

class CCheckList;

class CCheckControl : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CCheckControl(QWidget* parent = nullptr);

  // Makes the control in `rect` shrunk by 2 pixels on each side, with
  // `owner` as parent, over the owner's item tree.
  bool Create(const QRect& rect, CCheckList* owner, int id, QWidget* notify, CCheckItemList* roots,
              const QColor& background);

  // -1 clears the selection; 0, or -1 when no item has that row.
  int SetSelection(int index);
  // Sets the item's state and brings its parents up to date (its children
  // stay); 0, or -1 when no item has that row.
  int SetCheck(int index, int state);

  // The items' tree changed (added items): ranges and drawing follow.
  void Refresh();

  int SelectedRow() const { return m_selectedRow; }
  CCheckListItem* SelectedItem() const { return m_selected; }
  int FirstVisibleRow() const { return m_firstRow; }
  int VisibleRows() const { return m_visibleRows; }
  int HorizontalPosition() const { return m_hPos; }

 signals:
  // The user's click changed the mark of the item in `row`.
  void checkToggled(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  void DrawItem(QPainter& painter, CCheckListItem& item, int relativeRow);
  void RedrawRow(int row);
  void Select(CCheckListItem* item, int row);

  CCheckList* m_owner = nullptr;
  CCheckItemList* m_roots = nullptr;
  QPointer<QWidget> m_notify;
  QColor m_background;
  int m_selectedRow = -1;
  CCheckListItem* m_selected = nullptr;
  int m_visibleRows = 0;
  int m_firstRow = 0;
  int m_hPos = 0;
  bool m_updatingBars = false;
};

class CCheckList : public QWidget {
  Q_OBJECT

 public:
  // The program's check bitmaps (":/bitmaps/<id>").
  static constexpr int kCheckBitmap = 205;
  static constexpr int kUncheckBitmap = 204;
  static constexpr int kMiddleBitmap = 206;

  explicit CCheckList(QWidget* parent = nullptr);
  ~CCheckList() override;

  // Loads the bitmaps, then makes the window at `rect` under `parent` and
  // the inner control. False when a bitmap is missing or the three differ
  // in size (the user is told; the window stays hidden). Without a font,
  // "TAHOMA" 14 (or what Qt finds for it).
  bool Create(const QRect& rect, QWidget* parent, int id, int checkBitmap, int uncheckBitmap, int middleBitmap,
              const QColor& background, const QFont* font = nullptr);
  // The bitmaps ":/bitmaps/<id>"; false with a message when one is missing
  // or their sizes differ.
  bool LoadBitmaps(int check, int uncheck, int middle);

  // A new item under `parent` (top level without), or null when `state` is
  // not 0, 1 or 2.
  CCheckListItem* AddItem(const std::string& text, CCheckListItem* parent, int state, uintptr_t data,
                          const QColor& textColour, const QColor& selectedTextColour, const QColor& selectionColour);
  // Removes every item (a list filled again starts empty).
  void DeleteAllItems();
  // All items without a parent, else that item's children.
  int GetCount(const CCheckListItem* parent = nullptr) const;
  // -1 for an index below -1 or past the last item, without the inner
  // control, or for a state other than 0, 1, 2; else the control's answer.
  int SetCheck(int index, int state);
  // -1 for an index out of that range, without the inner control, or when
  // no item has the row; else its state.
  int GetCheck(int index) const;
  // The item in row `index` of `list` (depth first), or null.
  CCheckListItem* FindItem(const CCheckItemList& list, int index) const;

  CCheckControl* Control() const { return m_control; }
  const CCheckItemList& Items() const { return m_items; }
  int ItemHeight() const { return m_itemHeight; }
  int IndentWidth() const { return m_indentWidth; }
  int CheckBoxHeight() const { return m_boxHeight; }
  int WidestRow() const { return m_widestRow; }
  const QPixmap& Bitmap(int state) const;
  const QFont& ListFont() const { return m_font; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int m_itemHeight = 0;
  int m_widestRow = 0;
  int m_indentWidth = 0;
  int m_boxHeight = 0;
  QPixmap m_check, m_uncheck, m_middle;
  CCheckControl* m_control = nullptr;
  QFont m_font;
  QColor m_background;
  CCheckItemList m_items;
};
