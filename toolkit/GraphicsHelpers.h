// Writing window pictures to image files, and icons owned by one object.
#pragma once

#include <QIcon>
#include <QSize>
#include <functional>
#include <string>

class QPainter;

// "jpeg" for a file name ending in ".jpg" or ".jpeg", "png" for ".png"
// (any case), else empty.
std::string ImageFormatForFileName(const std::string& fileName);

// Writes `image` as JPEG (quality 100) or PNG, chosen by the file name's
// ending. 0 when written; -1 when no encoder fits the name (nothing is
// written); -2 when the write failed. The file is replaced atomically, so a
// failed write leaves an existing file as it was.
int SaveBitmapFile(const QImage& image, const std::string& fileName);

// The largest side of a picture that windows export (a bound on memory).
inline constexpr int kMaxImageSide = 16384;

// Paints a picture of `size` with `paint` and writes it as SaveBitmapFile
// does. False when nothing was written: an empty size or a side above
// kMaxImageSide, a name of another ending (checked before painting), an image
// that cannot be made, or a failed write.
bool SavePaintedImage(const std::string& fileName, QSize size,
                      const std::function<void(QPainter& painter, const QSize& size)>& paint);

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
