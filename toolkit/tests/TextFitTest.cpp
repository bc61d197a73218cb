// Texts that fit, on real widgets offscreen: the check lists every kind of
// cut text by class and text, and the fitting opens room for them in hand-
// placed windows and in dynamic dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "QtText.h"
#include "bars/DynamicDialog.h"
#include "buttons/XButtonXP.h"
#include "layout/TextFit.h"

using namespace travo;

namespace {

const QString kLong = QStringLiteral("Oscilloscope (Continuous)");

std::vector<std::string> Texts(const std::vector<ClippedText>& clipped) {
  std::vector<std::string> texts;
  for (const ClippedText& c : clipped) texts.push_back(FromQString(c.className + QLatin1Char(' ') + c.text));
  return texts;
}

TEST(FindClippedTexts, ListsEachKindOfCutTextByClassAndText) {
  struct Case {
    const char* name;
    std::function<void(QWidget&)> make;  // one control in a 400 x 200 window
    QString listed;                      // empty: nothing cut
  };
  const Case cases[] = {
      {"label too narrow", [](QWidget& w) { (new QLabel(kLong, &w))->setGeometry(10, 10, 60, 20); }, "QLabel " + kLong},
      {"label wide enough", [](QWidget& w) { (new QLabel(kLong, &w))->setGeometry(10, 10, 300, 20); }, {}},
      {"word-wrapping label too low",
       [](QWidget& w) {
         auto* label = new QLabel(kLong + QLatin1Char(' ') + kLong, &w);
         label->setWordWrap(true);
         label->setGeometry(10, 10, 80, 20);
       },
       "QLabel " + kLong + QLatin1Char(' ') + kLong},
      {"push button",
       [](QWidget& w) { (new QPushButton(QStringLiteral("Stop Measurement"), &w))->setGeometry(10, 10, 60, 24); },
       QStringLiteral("QPushButton Stop Measurement")},
      {"short push button is no cut text",
       [](QWidget& w) { (new QPushButton(QStringLiteral("OK"), &w))->setGeometry(10, 10, 40, 24); },
       {}},
      {"button with a side icon",
       [](QWidget& w) {
         auto* button = new CXButtonXP(QStringLiteral("Properties"), &w);
         button->SetIconHandle(QIcon(QPixmap(16, 16)));
         button->setGeometry(10, 10, 72, 24);
       },
       QStringLiteral("CXButtonXP Properties")},
      {"check box", [](QWidget& w) { (new QCheckBox(kLong, &w))->setGeometry(10, 10, 80, 20); }, "QCheckBox " + kLong},
      {"group box title", [](QWidget& w) { (new QGroupBox(kLong, &w))->setGeometry(10, 10, 60, 60); },
       "QGroupBox " + kLong},
      {"cut by its parent's edge",
       [](QWidget& w) { (new QPushButton(QStringLiteral("Exit"), &w))->setGeometry(390, 10, 72, 24); },
       QStringLiteral("QPushButton Exit")},
      {"tab",
       [](QWidget& w) {
         auto* tabs = new QTabBar(&w);
         tabs->setExpanding(false);
         tabs->setElideMode(Qt::ElideRight);
         tabs->addTab(QStringLiteral("Stokes"));
         tabs->addTab(kLong + kLong + kLong);
         tabs->setGeometry(10, 10, 200, 30);
       },
       QStringLiteral("QTabBar ") + kLong + kLong + kLong},
      {"window title", [](QWidget& w) { w.setWindowTitle(kLong + kLong + kLong + kLong); },
       QStringLiteral("QWidget (title) ") + kLong + kLong + kLong + kLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(400, 200);
    c.make(window);
    window.show();
    QCoreApplication::processEvents();
    const std::vector<ClippedText> clipped = FindClippedTexts(window);
    EXPECT_EQ(Texts(clipped),
              c.listed.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{FromQString(c.listed)})
        << FromQString(DescribeClippedTexts(clipped));
  }
}

TEST(FindClippedTexts, HiddenControlsAndEmptyTextsAreNotListed) {
  QWidget window;
  window.resize(200, 100);
  auto* hidden = new QLabel(kLong, &window);
  hidden->setGeometry(0, 0, 20, 20);
  hidden->hide();
  (new QPushButton(&window))->setGeometry(0, 30, 10, 10);
  window.show();
  EXPECT_TRUE(FindClippedTexts(window).empty());
}

// A hand-placed window as the bars are drawn: after fitting, every text
// shows whole and the controls keep their order.
TEST(FitChildrenToTexts, OpensRoomAndKeepsTheOrder) {
  QWidget window;
  window.setFixedSize(300, 80);
  auto* group = new QGroupBox(QStringLiteral("Wavelength"), &window);
  group->setGeometry(4, 4, 200, 40);
  auto* label = new QLabel(QStringLiteral("Wavelength (nm):"), &window);
  label->setGeometry(10, 20, 40, 20);
  auto* button = new QPushButton(QStringLiteral("Stop Measurement"), &window);
  button->setGeometry(210, 20, 50, 24);
  window.show();
  ASSERT_EQ(FindClippedTexts(window).size(), 2u);

  const QSize grown = FitChildrenToTexts(window);
  QCoreApplication::processEvents();
  EXPECT_GT(grown.width(), 0);
  EXPECT_EQ(grown.height(), 0);
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "a fixed window stays fixed";
  EXPECT_EQ(window.width(), 300 + grown.width());
  EXPECT_EQ(FromQString(DescribeClippedTexts(FindClippedTexts(window))), "");
  EXPECT_LT(label->geometry().right(), group->geometry().right());
  EXPECT_GT(button->x(), group->geometry().right());
}

class NarrowDialog : public cdxCDynamicDialog {
 public:
  NarrowDialog() : cdxCDynamicDialog(0, nullptr, FreeBoth, 0) {
    resize(260, 90);
    label = new QLabel(QStringLiteral("Continuous Scrambling Rate:"), this);
    label->setGeometry(8, 8, 80, 20);
    exit = new CXButtonXP(QStringLiteral("Exit"), this);
    exit->setGeometry(180, 58, 72, 24);
  }
  bool OnInitDialog() override {
    cdxCDynamicDialog::OnInitDialog();
    // Icons come with the dialog's set-up, after the controls were placed.
    exit->SetIconHandle(QIcon(QPixmap(16, 16)));
    AddControlByMode(exit, ModeMoveFar, ModeMoveFar);
    return true;
  }
  QLabel* label;
  CXButtonXP* exit;
};

TEST(FitControlsToTexts, ADynamicDialogFitsOnFirstShowAndKeepsItsRules) {
  NarrowDialog dialog;
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(FromQString(DescribeClippedTexts(FindClippedTexts(dialog))), "");
  const QSize reference = dialog.GetReferenceSize();
  EXPECT_GT(reference.width(), 260);
  EXPECT_EQ(dialog.GetMinimumClientSize(), reference);
  // Exit still follows the bottom right corner.
  const QPoint fromCorner = QPoint(dialog.width(), dialog.height()) - dialog.exit->geometry().topLeft();
  dialog.resize(dialog.width() + 50, dialog.height() + 30);
  QCoreApplication::processEvents();
  EXPECT_EQ(QPoint(dialog.width(), dialog.height()) - dialog.exit->geometry().topLeft(), fromCorner);
}

}  // namespace
