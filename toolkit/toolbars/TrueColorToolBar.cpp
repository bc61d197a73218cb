#include "toolbars/TrueColorToolBar.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>

#include "toolbars/ToolbarLogic.h"

namespace {

CTrueColorToolBar::MenuLoader& TheMenuLoader() {
  static CTrueColorToolBar::MenuLoader loader;
  return loader;
}

// The strip cut into images, with the colour of the first stored pixel
// made transparent; empty when it cannot be read or holds no image.
std::vector<QPixmap> SliceStrip(const QString& path, int buttonWidth) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  QImage strip;
  if (!strip.loadFromData(bytes)) return {};
  const auto slicing = travo::SliceImageStrip(strip.width(), strip.height(), buttonWidth);
  if (!slicing) return {};

  strip = strip.convertToFormat(QImage::Format_ARGB32);
  const bool bottomUp =
      travo::IsBottomUpBitmap(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  const QRgb key = strip.pixel(0, bottomUp ? strip.height() - 1 : 0);
  for (int y = 0; y < strip.height(); ++y)
    travo::ApplyColourKey(reinterpret_cast<uint32_t*>(strip.scanLine(y)), static_cast<size_t>(strip.width()), key);

  std::vector<QPixmap> images;
  for (int i = 0; i < slicing->count; ++i)
    images.push_back(QPixmap::fromImage(strip.copy(i * buttonWidth, 0, buttonWidth, slicing->imageHeight)));
  return images;
}

}  // namespace

QString BitmapResourcePath(unsigned id) { return QStringLiteral(":/bitmaps/%1").arg(id); }

CTrueColorToolBar::CTrueColorToolBar(QWidget* parent) : QToolBar(parent) {}

void CTrueColorToolBar::SetButtons(const std::vector<unsigned>& commandIds) {
  clear();
  for (unsigned id : commandIds) {
    if (id == 0) {
      addSeparator();
      continue;
    }
    QAction* action = addAction(QString());
    action->setData(id);
    action->setObjectName(QStringLiteral("command%1").arg(id));
  }
  ApplyIcons();
}

QAction* CTrueColorToolBar::CommandAction(unsigned commandId) const {
  for (QAction* action : actions())
    if (!action->isSeparator() && action->data().toUInt() == commandId) return action;
  return nullptr;
}

bool CTrueColorToolBar::LoadTrueColorToolBar(int buttonWidth, unsigned normalId, unsigned hotId, unsigned disabledId) {
  if (!SetTrueColorToolBar(NormalImages, normalId, buttonWidth)) return false;
  if (hotId != 0 && !SetTrueColorToolBar(HotImages, hotId, buttonWidth)) return false;
  if (disabledId != 0 && !SetTrueColorToolBar(DisabledImages, disabledId, buttonWidth)) return false;
  return true;
}

bool CTrueColorToolBar::SetTrueColorToolBar(ImageList which, unsigned bitmapId, int buttonWidth) {
  return SetTrueColorToolBarFromFile(which, BitmapResourcePath(bitmapId), buttonWidth);
}

bool CTrueColorToolBar::SetTrueColorToolBarFromFile(ImageList which, const QString& path, int buttonWidth) {
  std::vector<QPixmap> images = SliceStrip(path, buttonWidth);
  if (images.empty()) return false;
  m_images[which] = std::move(images);
  setIconSize(m_images[which].front().size());
  ApplyIcons();
  return true;
}

void CTrueColorToolBar::ApplyIcons() {
  static constexpr QIcon::Mode kModes[3] = {QIcon::Normal, QIcon::Active, QIcon::Disabled};
  size_t image = 0;
  for (QAction* action : actions()) {
    if (action->isSeparator()) continue;
    QIcon icon;
    for (int list = 0; list < 3; ++list)
      if (image < m_images[list].size()) icon.addPixmap(m_images[list][image], kModes[list]);
    action->setIcon(icon);
    ++image;
  }
}

void CTrueColorToolBar::SetMenuLoader(MenuLoader loader) { TheMenuLoader() = std::move(loader); }

void CTrueColorToolBar::AddDropDownButton(QWidget* owner, unsigned buttonId, unsigned menuId) {
  m_dropDown = true;
  m_dropDownList.push_back({buttonId, menuId, owner});
  if (QAction* action = CommandAction(buttonId)) {
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action)))
      connect(button, &QToolButton::pressed, this, [this, buttonId] { OnDropDown(buttonId); });
  }
}

QMenu* CTrueColorToolBar::OnDropDown(unsigned buttonId) {
  const DropDownEntry* entry = nullptr;
  for (const DropDownEntry& e : m_dropDownList)
    if (e.buttonId == buttonId) {
      entry = &e;
      break;
    }
  if (!entry || !TheMenuLoader()) return nullptr;
  QMenu* menu = TheMenuLoader()(entry->menuId, entry->owner.data());
  if (!menu) return nullptr;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPoint below(0, 0);
  if (QAction* action = CommandAction(buttonId))
    if (QWidget* button = widgetForAction(action))
      below = button->mapToGlobal(button->rect().bottomLeft() + QPoint(0, 1));
  menu->popup(below);
  return menu;
}
