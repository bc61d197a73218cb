#include "GraphicsHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <cctype>

#include "AtomicFile.h"
#include "QtText.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

}  // namespace

std::string ImageFormatForFileName(const std::string& fileName) {
  if (EndsWithNoCase(fileName, ".jpg") || EndsWithNoCase(fileName, ".jpeg")) return "jpeg";
  if (EndsWithNoCase(fileName, ".png")) return "png";
  return {};
}

int SaveBitmapFile(const QImage& image, const std::string& fileName) {
  std::string format = ImageFormatForFileName(fileName);
  if (format.empty() || !QImageWriter::supportedImageFormats().contains(QByteArray::fromStdString(format))) return -1;
  // Encoded in memory, then saved as every file of the program is.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, QByteArray::fromStdString(format));
  if (format == "jpeg") writer.setQuality(100);
  if (!writer.write(image)) return -2;
  return travo::WriteFileAtomically(fileName, bytes.toStdString()) ? 0 : -2;
}

bool SavePaintedImage(const std::string& fileName, QSize size,
                      const std::function<void(QPainter& painter, const QSize& size)>& paint) {
  if (size.isEmpty() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) return false;
  if (ImageFormatForFileName(fileName).empty()) return false;
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return false;
  {
    QPainter painter(&image);
    paint(painter, size);
  }
  return SaveBitmapFile(image, fileName) == 0;
}

void CAutoIcon::Load(const QString& source, int width, int height) {
  m_icon = QIcon();
  QIcon loaded(source);
  QPixmap pixmap = loaded.pixmap(QSize(width, height));
  if (pixmap.isNull()) return;
  if (pixmap.size() != QSize(width, height))
    pixmap = pixmap.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_icon = QIcon(pixmap);
}

void CAutoIcon::FromResource(int resourceId, int width, int height, unsigned loadFlags) {
  if (width == 64 && height == 64 && loadFlags == 0) {
    int standard = qobject_cast<QApplication*>(QCoreApplication::instance())
                       ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize)
                       : 32;
    width = height = standard;
  }
  Load(QString(":/icons/%1").arg(resourceId), width, height);
}

void CAutoIcon::FromFile(const std::string& fileName, int width, int height, unsigned) {
  Load(travo::ToQString(fileName), width, height);
}
