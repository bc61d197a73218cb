#include "FrameBarIcons.h"

#include <QPainter>
#include <QPixmap>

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

}  // namespace travo
