// A tool bar whose normal, hot (under the mouse) and disabled button images
// come from true-colour image strips, and whose drop-down buttons open a
// menu below the button.
//
// Buttons are given as command ids (0 a separator); image i of each strip
// belongs to the i-th button that is not a separator. A pressed button
// emits QToolBar::actionTriggered with the command id in QAction::data().
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QToolButton;

class CTrueColorToolBar : public QToolBar {
 public:
  // Which images a strip sets (the tool bar's normal, hot or disabled list).
  enum ImageList { NormalImages = 0, HotImages = 1, DisabledImages = 2 };

  explicit CTrueColorToolBar(QWidget* parent = nullptr);

  // The buttons in order; 0 is a separator.
  void SetButtons(const std::vector<unsigned>& commandIds);
  // The action of a command's button, or null.
  QAction* CommandAction(unsigned commandId) const;

  // Normal images from bitmap `normalId`, then the hot and disabled ones
  // when their ids are not 0. False as soon as one fails; the lists set
  // before stay.
  bool LoadTrueColorToolBar(int buttonWidth, unsigned normalId, unsigned hotId = 0, unsigned disabledId = 0);
  // Cuts bitmap resource `bitmapId` (":/bitmaps/<id>") into images of
  // `buttonWidth` x its height; the colour of its first stored pixel is
  // transparent. False when the bitmap cannot be loaded or holds no image.
  bool SetTrueColorToolBar(ImageList which, unsigned bitmapId, int buttonWidth);
  // The same from an image file.
  bool SetTrueColorToolBarFromFile(ImageList which, const QString& path, int buttonWidth);
  // The images of one list (empty when it was never set).
  const std::vector<QPixmap>& Images(ImageList which) const { return m_images[which]; }

  // Drop-down buttons: pressing button `buttonId` opens the menu that the
  // menu loader makes for `menuId` below the button; its commands go to
  // `owner`'s actions. A button without an entry does nothing.
  struct DropDownEntry {
    unsigned buttonId = 0;
    unsigned menuId = 0;
    QPointer<QWidget> owner;
  };
  // Makes the pop-up menu of a menu resource; the tool bar deletes it when
  // it closes. Set by the program that owns the menus.
  using MenuLoader = std::function<QMenu*(unsigned menuId, QWidget* owner)>;
  static void SetMenuLoader(MenuLoader loader);
  void AddDropDownButton(QWidget* owner, unsigned buttonId, unsigned menuId);
  // The drop-down notification of `buttonId`: the menu shown, or null.
  QMenu* OnDropDown(unsigned buttonId);

 private:
  void ApplyIcons();

  std::vector<QPixmap> m_images[3];
  bool m_dropDown = false;
  std::vector<DropDownEntry> m_dropDownList;
};

// The path of bitmap resource `id`: ":/bitmaps/<id>".
QString BitmapResourcePath(unsigned id);
