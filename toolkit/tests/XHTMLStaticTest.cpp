// The HTML static text on a real widget, offscreen: what it paints, pixel by
// pixel where colours and rules matter, and how its links react to the
// mouse and to clicks.
#include <QCursor>
#include <QImage>
#include <QTest>
#include <QTimerEvent>
#include <filesystem>

#include "GraphicsHelpers.h"
#include "WidgetTestSupport.h"
#include "XHTMLStatic.h"

#ifndef TRAVO_TEST_ARTIFACTS
#error "TRAVO_TEST_ARTIFACTS names the folder for the pictures"
#endif

using namespace travo;

namespace {

bool IsColour(QRgb pixel, int r, int g, int b) { return qRed(pixel) == r && qGreen(pixel) == g && qBlue(pixel) == b; }

// Pixels of one colour inside [x0, x1) x [y0, y1).
int Count(const QImage& image, int x0, int x1, int y0, int y1, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, image.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x) n += IsColour(image.pixel(x, y), r, g, b);
  return n;
}

// Dark pixels (antialiased black text).
int CountDark(const QImage& image, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QRgb p = image.pixel(x, y);
      n += qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
    }
  return n;
}

// A pixel whose red part stands clearly above its green and blue (red text,
// antialiased against any cell colour).
int CountReddish(const QImage& image, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QRgb p = image.pixel(x, y);
      n += qRed(p) > 150 && qGreen(p) < 120 && qBlue(p) < 100;
    }
  return n;
}

class XHTMLStaticWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    control.resize(300, 80);
    QPalette palette = control.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    control.setPalette(palette);
  }
  QImage Picture() { return control.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  void ShowAndPaint() {
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    control.repaint();
  }

  CXHTMLStatic control;
};

// Receives the messages of application links.
class MessageReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != WindowMessageEvent::EventType()) return QObject::event(e);
    const auto* m = static_cast<WindowMessageEvent*>(e);
    received.push_back({m->Message(), m->WParam(), m->LParam()});
    return true;
  }
  struct Message {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Message&) const = default;
  };
  std::vector<Message> received;
};

TEST_F(XHTMLStaticWidget, FontColoursFillTheirCellsAndEndWithTheFont) {
  control.SetWindowText(R"(<FONT COLOR="red" BGCOLOR="#00FF00">WWWW</FONT>WWWW)");
  const QImage image = Picture();
  const int split = 10 + QFontMetrics(control.font()).horizontalAdvance(QStringLiteral("WWWW")) / 2;
  EXPECT_GT(Count(image, 10, split, 0, 30, 0, 255, 0), 20) << "green cells";
  EXPECT_GT(CountReddish(image, 10, split, 0, 30), 5) << "red text";
  EXPECT_EQ(Count(image, 0, 10, 0, 80, 0, 255, 0), 0) << "the margin keeps the control's background";
  EXPECT_EQ(Count(image, 0, 300, 30, 80, 0, 255, 0), 0);
  // The text after "</FONT>": black on white, nothing green or red.
  const int after = 10 + QFontMetrics(control.font()).horizontalAdvance(QStringLiteral("WWWWW"));
  EXPECT_EQ(Count(image, after, 300, 0, 80, 0, 255, 0), 0);
  EXPECT_EQ(CountReddish(image, after, 300, 0, 80), 0);
  EXPECT_GT(CountDark(image, after, 300, 0, 30), 20) << "black text";

  std::filesystem::create_directories(TRAVO_TEST_ARTIFACTS);
  control.resize(300, 120);
  control.SetWindowText(
      "<B>Bold</B>, <I>italic</I>, <U>underline</U>, <STRIKE>strike</STRIKE>, x<SUP>2</SUP>, H<SUB>2</SUB>O, "
      "<BIG>big</BIG> <SMALL>small</SMALL>, <CODE>code</CODE>, "
      R"(<FONT COLOR="Navy" BGCOLOR="255,255,0">colour</FONT>, &lt;entities&gt; &euro; &copy;<HR SIZE=3>)"
      R"(A <A HREF="http://example.invalid"><U><FONT COLOR="blue">link</FONT></U></A> and <P> shown.)");
  EXPECT_EQ(SaveBitmapFile(control.grab().toImage(), std::string(TRAVO_TEST_ARTIFACTS) + "/xhtml-static.png"), 0);
}

TEST_F(XHTMLStaticWidget, RulesSpanTheClientAtTheirThickness) {
  struct Case {
    const char* markup;
    int thickness;
  } cases[] = {{"<HR>", 2}, {"<hr size=5>", 5}, {"<HR>SIZE=5", 2}};
  for (const Case& c : cases) {
    control.SetWindowText(c.markup);
    const QImage image = Picture();
    // Only the rule reaches the left and right client edges.
    int top = -1;
    for (int y = 0; y < image.height() && top < 0; ++y)
      if (IsColour(image.pixel(0, y), 0, 0, 0)) top = y;
    ASSERT_GT(top, 0) << c.markup;
    int rows = 0;
    while (top + rows < image.height() && Count(image, 0, 300, top + rows, top + rows + 1, 0, 0, 0) == 300) ++rows;
    EXPECT_EQ(rows, c.thickness) << c.markup;
  }
}

TEST_F(XHTMLStaticWidget, SetWindowTextResetsTheColours) {
  control.SetTextColor("red");
  control.SetBkColor("#00FF00");
  control.SetWindowText("WWWW");
  QImage image = Picture();
  EXPECT_EQ(CountReddish(image, 0, 300, 0, 80), 0) << "the text colour set before the text is gone";
  EXPECT_EQ(Count(image, 0, 300, 0, 80, 0, 255, 0), 0);

  EXPECT_EQ(control.SetTextColor("red"), MakeColorRef(0, 0, 0)) << "the previous colour";
  EXPECT_EQ(control.SetBkColor(MakeColorRef(0, 255, 0)), MakeColorRef(255, 255, 255));
  image = Picture();
  EXPECT_GT(CountReddish(image, 0, 300, 0, 80), 5);
  EXPECT_GT(Count(image, 0, 300, 0, 80, 0, 255, 0), 1000) << "the whole client in the background colour";
}

// Unclosed tags end with their paint: the next paint looks the same.
TEST_F(XHTMLStaticWidget, NothingOfAPaintCarriesOverToTheNext) {
  control.SetWindowText(R"(plain <B><SUP><FONT COLOR="red">open <A HREF=x>link<HR SIZE=4>)");
  const QImage first = Picture();
  ASSERT_EQ(control.Links().size(), 2u) << "the link text and the rule's line break";
  const std::vector<HtmlLink> links = control.Links();
  EXPECT_EQ(Picture(), first);
  ASSERT_EQ(control.Links().size(), links.size());
  for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(control.Links()[i].area, links[i].area);
}

TEST_F(XHTMLStaticWidget, TheCursorIsAHandOverALinkUntilTheTimerSeesItLeave) {
  control.SetWindowText(R"(Go <A HREF="http://x">there</A> now)");
  EXPECT_EQ(control.HoverTimerId(), 0);
  ShowAndPaint();
  ASSERT_EQ(control.Links().size(), 1u);
  const int timer = control.HoverTimerId();
  ASSERT_NE(timer, 0) << "a paint with links starts the hover check";

  const HtmlRect& area = control.Links()[0].area;
  const QPoint inside((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  QCursor::setPos(control.mapToGlobal(inside));
  QTimerEvent tick(timer);
  QApplication::sendEvent(&control, &tick);
  EXPECT_TRUE(control.IsCursorOverLink());
  EXPECT_EQ(control.cursor().shape(), Qt::PointingHandCursor);

  QCursor::setPos(control.mapToGlobal(QPoint(area.right + 40, area.bottom + 20)));
  QApplication::sendEvent(&control, &tick);
  EXPECT_FALSE(control.IsCursorOverLink());
  EXPECT_EQ(control.cursor().shape(), Qt::ArrowCursor);

  control.SetWindowText("no links");
  EXPECT_EQ(control.HoverTimerId(), 0) << "a new text stops the check";
  EXPECT_TRUE(control.Links().empty());
}

TEST_F(XHTMLStaticWidget, AppLinksSendTheOwnersMessage) {
  MessageReceiver receiver;
  control.SetWindowText(R"(<A HREF="app:cmd">Run</A> <A HREF=APP:Other>Other</A> <A HREF="http://x">Web</A>)");
  std::vector<std::string> opened;
  control.SetTargetOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  ShowAndPaint();
  ASSERT_EQ(control.Links().size(), 3u);
  const auto centre = [&](size_t i) {
    const HtmlRect& a = control.Links()[i].area;
    return QPoint((a.left + a.right) / 2, (a.top + a.bottom) / 2);
  };

  // Without a table an application link does nothing.
  QTest::mouseClick(&control, Qt::LeftButton, {}, centre(0));
  EXPECT_FALSE(control.GotoURL("APP:Cmd"));
  EXPECT_TRUE(receiver.received.empty());
  EXPECT_TRUE(opened.empty()) << "an application link is never opened";

  {
    auto gone = std::make_unique<QObject>();
    std::vector<XHTMLAppCommand> table(3);
    table[0] = {QPointer<QObject>(gone.get()), 0x111, 7, "CMD"};  // its window goes away
    table[1] = {QPointer<QObject>(&receiver), 0x111, 40015, "Cmd"};
    table[2] = {QPointer<QObject>(&receiver), 0x112, 99, "cmd"};
    control.SetAppCommands(std::move(table));
  }
  QTest::mouseClick(&control, Qt::LeftButton, {}, centre(0));
  ASSERT_EQ(receiver.received.size(), 1u);
  EXPECT_EQ(receiver.received[0], (MessageReceiver::Message{0x111, 40015, 0})) << "the first live row, any case";
  EXPECT_FALSE(control.GotoURL("APP:Other")) << "no row of that name";

  QTest::mouseClick(&control, Qt::LeftButton, {}, centre(2));
  EXPECT_EQ(opened, std::vector<std::string>{"http://x"}) << "opened without its quotes";
  QTest::mouseClick(&control, Qt::RightButton, {}, centre(2));
  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(295, 75));
  EXPECT_EQ(opened.size(), 1u) << "a right click and a click beside the links do nothing";
  EXPECT_EQ(receiver.received.size(), 1u);
}

TEST_F(XHTMLStaticWidget, AfterAResizeOnlyTheNewLinkAreasReact) {
  control.SetWindowText("one two three four five six seven <A HREF=target>link</A>");
  std::vector<std::string> opened;
  control.SetTargetOpener([&](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  ShowAndPaint();
  ASSERT_EQ(control.Links().size(), 1u);
  const HtmlRect before = control.Links()[0].area;

  control.resize(100, 200);
  control.repaint();
  ASSERT_EQ(control.Links().size(), 1u);
  const HtmlRect after = control.Links()[0].area;
  ASSERT_GT(after.top, before.bottom) << "the link wrapped further down";

  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(before.left + 2, before.top + 2));
  EXPECT_TRUE(opened.empty()) << "the old area is gone";
  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint((after.left + after.right) / 2, after.top + 2));
  EXPECT_EQ(opened, std::vector<std::string>{"target"});
}

TEST(XHTMLStaticOpen, TargetsThatNameNothingAreNotOpened) {
  EXPECT_FALSE(CXHTMLStatic::OpenTargetOnDesktop(""));
  EXPECT_FALSE(CXHTMLStatic::OpenTargetOnDesktop("no-such-file-here.txt"));
  EXPECT_FALSE(CXHTMLStatic::OpenTargetOnDesktop("C:\\no\\such.htm"));
}

}  // namespace
