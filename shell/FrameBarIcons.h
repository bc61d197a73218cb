// Image lists of the browse tree and the application launchpad: the fixed
// pictures by resource number, then the icons of a folder; and the running
// of a bar's context menu.
#pragma once

#include <QIcon>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QPoint;

namespace travo {

// The resources ":/icons/<n>" in order, then one image per ".ico" file of
// `folder` (travo::ListIconFiles order), whose names land in `files`.
std::vector<QIcon> LoadBarImages(const std::vector<int>& resources, const std::string& folder,
                                 std::vector<std::string>& files);

// `base` with `overlay` drawn over it, at `size` x `size` pixels.
QIcon WithOverlay(const QIcon& base, const QIcon& overlay, int size);

// A bar's image list, and its images with another one drawn over them,
// each pair composed once. Which image marks which overlay is the bar's.
class BarImageList {
 public:
  // Composed images are `size` x `size` pixels.
  explicit BarImageList(int size) : m_size(size) {}

  // The list afresh (LoadBarImages); the composed images are forgotten.
  void Load(const std::vector<int>& resources, const std::string& folder, std::vector<std::string>& files);
  // Image `index`; an empty icon outside the list.
  QIcon Image(int index) const;
  // Image `image` with image `overlayImage` drawn over it.
  QIcon Composed(int image, int overlayImage);

 private:
  int m_size;
  std::vector<QIcon> m_images;
  std::map<std::pair<int, int>, QIcon> m_composed;
};

// Runs `menu` at `globalPos`, then deletes it (unless it went meanwhile):
// the data of the chosen entry, 0 when none was chosen.
unsigned RunBarMenu(QMenu* menu, const QPoint& globalPos);

}  // namespace travo
