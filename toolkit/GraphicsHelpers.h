// Writing window pictures to image files, and icons owned by one object.
#pragma once

#include <QIcon>
#include <string>

// "jpeg" for a file name ending in ".jpg" or ".jpeg", "png" for ".png"
// (any case), else empty.
std::string ImageFormatForFileName(const std::string& fileName);

// Writes `image` as JPEG (quality 100) or PNG, chosen by the file name's
// ending. 0 when written; -1 when no encoder fits the name (nothing is
// written); -2 when the write failed. The file is replaced atomically, so a
// failed write leaves an existing file as it was.
int SaveBitmapFile(const QImage& image, const std::string& fileName);

// Owner of one icon, loaded from the program's resources or from a file;
// it holds a null icon when loading failed.
class CAutoIcon {
 public:
  // The resource ":/icons/<id>". 64 x 64 without load flags means the
  // style's standard icon size. Load flags have no meaning here.
  void FromResource(int resourceId, int width, int height, unsigned loadFlags = 0);
  void FromFile(const std::string& fileName, int width, int height, unsigned loadFlags = 0);
  // The icon; null when none is held.
  QIcon GetSafeHandle() const { return m_icon; }

 private:
  void Load(const QString& source, int width, int height);

  QIcon m_icon;
};
