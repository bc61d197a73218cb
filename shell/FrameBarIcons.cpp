#include "FrameBarIcons.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "ChooserLogic.h"

namespace travo {

std::vector<QIcon> LoadBarImages(const std::vector<int>& resources, const std::string& folder,
                                 std::vector<std::string>& files) {
  std::vector<QIcon> images;
  for (int resource : resources) images.emplace_back(QStringLiteral(":/icons/%1").arg(resource));
  files = ListIconFiles(folder);
  for (const std::string& file : files) images.emplace_back(QString::fromStdString(folder + file));
  return images;
}

QIcon WithOverlay(const QIcon& base, const QIcon& overlay, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  base.paint(&painter, 0, 0, size, size);
  overlay.paint(&painter, 0, 0, size, size);
  painter.end();
  return QIcon(pixmap);
}

// ---- BarImageList

void BarImageList::Load(const std::vector<int>& resources, const std::string& folder, std::vector<std::string>& files) {
  m_images = LoadBarImages(resources, folder, files);
  m_composed.clear();
}

QIcon BarImageList::Image(int index) const {
  return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[static_cast<size_t>(index)] : QIcon();
}

QIcon BarImageList::Composed(int image, int overlayImage) {
  const auto key = std::make_pair(image, overlayImage);
  if (auto found = m_composed.find(key); found != m_composed.end()) return found->second;
  QIcon icon = WithOverlay(Image(image), Image(overlayImage), m_size);
  m_composed.emplace(key, icon);
  return icon;
}

unsigned RunBarMenu(QMenu* menu, const QPoint& globalPos) {
  QPointer<QMenu> guard(menu);
  QAction* chosen = menu->exec(globalPos);
  const unsigned id = chosen ? chosen->data().toUInt() : 0;
  delete guard;
  return id;
}

}  // namespace travo
