#include <QImage>
#include <QPainter>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "QtText.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

using namespace travo::test;

namespace {

QImage Picture() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setBrush(Qt::blue);
  painter.drawEllipse(8, 4, 40, 40);
  return image;
}

std::string Head(const std::string& path, size_t n) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

}  // namespace

TEST(SaveBitmapFile, TheNamesEndingChoosesTheEncoder) {
  struct Case {
    const char* name;
    const char* format;
  };
  const Case cases[] = {{"a.jpg", "jpeg"}, {"a.JPG", "jpeg"}, {"a.Jpeg", "jpeg"}, {"a.png", "png"}, {"a.PNG", "png"},
                        {"a.bmp", ""},     {"png", ""},       {"a.png.txt", ""},  {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(ImageFormatForFileName(c.name), c.format) << c.name;

  TempDir dir;
  EXPECT_EQ(SaveBitmapFile(Picture(), dir.File("sphere.PNG")), 0);
  EXPECT_EQ(Head(dir.File("sphere.PNG"), 8), "\x89PNG\r\n\x1a\n");
  QImage back(travo::ToQString(dir.File("sphere.PNG")));
  EXPECT_EQ(back.size(), QSize(64, 48));
  EXPECT_EQ(back.pixelColor(28, 24), QColor(Qt::blue));

  EXPECT_EQ(SaveBitmapFile(Picture(), dir.File("sphere.jpeg")), 0);
  EXPECT_EQ(Head(dir.File("sphere.jpeg"), 3), "\xFF\xD8\xFF");

  EXPECT_EQ(SaveBitmapFile(Picture(), dir.File("sphere.bmp")), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("sphere.bmp")));
}

TEST(SaveBitmapFile, AFailedWriteIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  EXPECT_EQ(SaveBitmapFile(Picture(), dir.File("missing/folder/a.png")), -2);

  const std::string path = dir.File("kept.png");
  ASSERT_EQ(SaveBitmapFile(Picture(), path), 0);
  std::vector<uint8_t> before = ReadBytes(path);
  EXPECT_EQ(SaveBitmapFile(QImage(), path), -2) << "nothing to write";
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(AutoIcon, LoadsAtTheAskedSizeOrHoldsNothing) {
  TempDir dir;
  ASSERT_EQ(SaveBitmapFile(Picture(), dir.File("device.png")), 0);
  CAutoIcon icon;
  EXPECT_TRUE(icon.GetSafeHandle().isNull());
  icon.FromFile(dir.File("device.png"), 32, 24);
  ASSERT_FALSE(icon.GetSafeHandle().isNull());
  EXPECT_EQ(icon.GetSafeHandle().availableSizes(), QList<QSize>{QSize(32, 24)});

  icon.FromFile(dir.File("absent.ico"), 32, 32);
  EXPECT_TRUE(icon.GetSafeHandle().isNull());
  icon.FromResource(12345, 64, 64);
  EXPECT_TRUE(icon.GetSafeHandle().isNull());
}
