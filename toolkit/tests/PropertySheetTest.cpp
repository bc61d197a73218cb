// The tab property sheet on real widgets, offscreen: which pages are told
// when they are shown and left, what OK, Cancel and Apply reach, and
// removing pages.
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "WidgetTestSupport.h"
#include "sheets/PropertySheet.h"

namespace {

// A page that notes what it was told, in one shared log.
class LogPage : public CPropertyPage {
 public:
  LogPage(const QString& name, std::vector<std::string>* log) : CPropertyPage(100, name), m_log(log) {}
  bool OnSetActive() override { return Note("set", allowSet); }
  bool OnKillActive() override { return Note("kill", allowKill); }
  void OnOK() override { Note("ok", true); }
  void OnCancel() override { Note("cancel", true); }
  bool OnApply() override {
    Note("apply", true);
    return CPropertyPage::OnApply();
  }
  bool allowSet = true;
  bool allowKill = true;

 private:
  bool Note(const char* what, bool answer) {
    m_log->push_back(Caption().toStdString() + ":" + what);
    return answer;
  }
  std::vector<std::string>* m_log;
};

class PropertySheetTest : public ::testing::Test {
 protected:
  // A sheet of pages A, B, C starting on `start`.
  void Make(int start = 0) {
    sheet = std::make_unique<CPropertySheet>("Sheet", nullptr, start);
    for (const char* name : {"A", "B", "C"}) {
      pages.push_back(new LogPage(name, &log));
      sheet->AddPage(pages.back());
    }
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  std::vector<std::string> log;
  std::vector<LogPage*> pages;
  std::unique_ptr<CPropertySheet> sheet;
};

TEST_F(PropertySheetTest, StartPageIsShownWhenTheWindowComesToExist) {
  Make(2);
  EXPECT_EQ(sheet->GetActiveIndex(), 2);
  EXPECT_TRUE(sheet->SetActivePage(1));  // before the window: only the start page moves
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(sheet->SetActivePage(3));
  ASSERT_TRUE(sheet->Create());
  EXPECT_FALSE(sheet->Create());
  EXPECT_EQ(Take(), (std::vector<std::string>{"B:set"}));
  EXPECT_EQ(sheet->GetActivePage(), pages[1]);
  EXPECT_EQ(sheet->TabWidget()->currentWidget(), pages[1]);
  EXPECT_EQ(pages[0]->GetSheet(), sheet.get());
}

TEST_F(PropertySheetTest, PageThatRefusesToBeLeftStaysActive) {
  Make();
  sheet->Create();
  Take();
  pages[0]->allowKill = false;
  EXPECT_FALSE(sheet->SetActivePage(1));
  EXPECT_EQ(sheet->GetActiveIndex(), 0);
  // A click on the tab is taken back as well.
  sheet->TabWidget()->setCurrentIndex(2);
  EXPECT_EQ(sheet->TabWidget()->currentIndex(), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A:kill", "A:kill"}));
  pages[0]->allowKill = true;
  pages[2]->allowSet = false;
  EXPECT_FALSE(sheet->SetActivePage(2));
  EXPECT_EQ(sheet->TabWidget()->currentIndex(), 0);
  sheet->TabWidget()->setCurrentIndex(1);
  EXPECT_EQ(sheet->GetActiveIndex(), 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"A:kill", "C:set", "A:kill", "B:set"}));
}

TEST_F(PropertySheetTest, OkAndCancelReachOnlyPagesThatWereShown) {
  Make();
  sheet->Create();
  sheet->SetActivePage(2);
  Take();
  pages[2]->allowKill = false;
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(Take(), (std::vector<std::string>{"C:kill"}));
  pages[2]->allowKill = true;
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"C:kill", "A:ok", "C:ok"}));

  log.clear();
  pages.clear();
  Make(1);
  sheet->Create();
  Take();
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  EXPECT_EQ(sheet->result(), 2);
  EXPECT_EQ(Take(), (std::vector<std::string>{"B:cancel"}));
}

TEST_F(PropertySheetTest, ApplyReachesModifiedPagesAndIsEnabledByThem) {
  Make();
  sheet->Create();
  QPushButton* apply = sheet->Button(CPropertySheet::kIdApply);
  EXPECT_FALSE(apply->isEnabled());
  pages[1]->SetModified();
  pages[2]->SetModified();
  EXPECT_TRUE(apply->isEnabled());
  pages[2]->SetModified(false);
  EXPECT_TRUE(apply->isEnabled());
  Take();
  apply->click();
  EXPECT_EQ(Take(), (std::vector<std::string>{"B:apply", "B:ok"}));
  EXPECT_FALSE(pages[1]->IsModified());
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PropertySheetTest, RemovingPages) {
  Make();
  sheet->Create();
  sheet->SetActivePage(2);
  Take();
  sheet->RemovePage(2);  // the active one: the page before it takes over
  EXPECT_EQ(sheet->GetPageCount(), 2);
  EXPECT_EQ(sheet->GetActiveIndex(), 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"B:set"}));
  sheet->RemovePage(0);
  EXPECT_EQ(sheet->GetActiveIndex(), 0);
  EXPECT_EQ(sheet->GetActivePage(), pages[1]);
  sheet->RemovePage(5);
  // A page its owner deletes leaves the sheet too.
  delete pages[1];
  EXPECT_EQ(sheet->GetPageCount(), 0);
  EXPECT_EQ(sheet->GetActivePage(), nullptr);
  EXPECT_EQ(sheet->TabWidget()->count(), 0);
  sheet->PressButton(CPropertySheet::kIdOk);
  EXPECT_EQ(sheet->result(), 1);
}

TEST_F(PropertySheetTest, CtrlTabMovesThroughThePagesWithWrap) {
  Make();
  sheet->Create();
  QWidget* focus = pages[0];
  QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(sheet->GetActiveIndex(), 1);
  QTest::keyClick(sheet.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(sheet.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(sheet->GetActiveIndex(), 2);
  QTest::keyClick(sheet.get(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(sheet->GetActiveIndex(), 0);
}

TEST_F(PropertySheetTest, DoModalAnswersOkOrCancel) {
  Make();
  travo::test::OnNextModal([](QWidget* w) { static_cast<CPropertySheet*>(w)->PressButton(1); });
  EXPECT_EQ(sheet->DoModal(), 1);
  Make();
  travo::test::OnNextModal([](QWidget* w) { static_cast<CPropertySheet*>(w)->Button(2)->click(); });
  EXPECT_EQ(sheet->DoModal(), 2);
}

}  // namespace
