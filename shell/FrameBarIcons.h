// Image lists of the browse tree and the application launchpad: the fixed
// pictures by resource number, then the icons of a folder.
#pragma once

#include <QIcon>
#include <string>
#include <vector>

namespace travo {

// The resources ":/icons/<n>" in order, then one image per ".ico" file of
// `folder` (travo::ListIconFiles order), whose names land in `files`.
std::vector<QIcon> LoadBarImages(const std::vector<int>& resources, const std::string& folder,
                                 std::vector<std::string>& files);

// `base` with `overlay` drawn over it, at `size` x `size` pixels.
QIcon WithOverlay(const QIcon& base, const QIcon& overlay, int size);

}  // namespace travo
