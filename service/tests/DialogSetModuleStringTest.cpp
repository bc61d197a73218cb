// The module-string dialog offscreen on the simulated instrument: reading
// both files, "Upload !" with its refusals and warning, the temporary serial
// link, Enter, and "Get->DB" against a database in a private SQLite file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DialogSetModuleString.h"
#include "StockDatabaseFixture.h"
#include "VelkModelDriver.h"

namespace travo::test {
namespace {

namespace ms = modstring;
using Dialog = CDialogSetModuleString;

class DialogSetModuleStringTest : public VelkModelDriverTest {
 protected:
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& request : m_prompts.Requests()) texts.push_back(request.text);
    return texts;
  }
  std::string File(const char* name) {
    auto bytes = model->Files().File(ms::kVolume, name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
  }
  void Set(Dialog& dialog, int field, const std::string& text) {
    dialog.Field(field)->setText(QString::fromStdString(text));
  }
  std::string Get(Dialog& dialog, int field) { return dialog.Field(field)->text().toStdString(); }
};

TEST_F(DialogSetModuleStringTest, OpeningReadsBothFiles) {
  model->Files().PutFile(ms::kVolume, ms::kTextFile, std::string("MDL=X;SNC=abcdwxyz;FOO=1;BAR=2;HWREV=3=4"));
  model->Files().PutFile(ms::kVolume, ms::kXmlFile, std::string("<InstrumentInfo/>"));
  Connect();
  Dialog dialog(driver);
  dialog.OnInitDialog();
  EXPECT_EQ(Get(dialog, ms::MDL), "X");
  EXPECT_EQ(Get(dialog, ms::HWREV), "3");
  EXPECT_EQ(Get(dialog, ms::SNA), "0402abcd");
  EXPECT_EQ(Get(dialog, ms::SNB), "0402wxyz");
  EXPECT_TRUE(dialog.CheckBox(Dialog::kIdSnc)->isChecked());
  EXPECT_EQ(dialog.XmlEdit()->toPlainText().toStdString(), "<InstrumentInfo/>");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unknown ModulString Entries:FOO=1 BAR=2 "}));
  // The given driver stays connected.
  EXPECT_TRUE(driver->IsConnected());
}

TEST_F(DialogSetModuleStringTest, MissingFilesAndMissingLink) {
  Connect();
  {
    Dialog dialog(driver);
    dialog.XmlEdit()->setPlainText("kept");
    dialog.OnInitDialog();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"\"ModuleString.txt\" not found!"}));
    EXPECT_EQ(dialog.XmlEdit()->toPlainText().toStdString(), "kept");
  }
  driver->Disconnect();
  model->Files().PutFile(ms::kVolume, ms::kTextFile, std::string("MDL=X"));
  Dialog dialog(driver);
  dialog.OnInitDialog();
  dialog.Button(Dialog::kIdUpload)->click();
  EXPECT_EQ(Get(dialog, ms::MDL), "");
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(File(ms::kTextFile), "MDL=X");
}

TEST_F(DialogSetModuleStringTest, UploadWritesBothFiles) {
  Connect();
  Dialog dialog(driver);
  dialog.OnInitDialog();
  // All fields empty: an empty module string.
  dialog.Button(Dialog::kIdUpload)->click();
  EXPECT_EQ(File(ms::kTextFile), "");
  EXPECT_EQ(File(ms::kXmlFile), "");

  Set(dialog, ms::MDL, "KX-1");
  Set(dialog, ms::SNA, "0402abcd");
  Set(dialog, ms::SNB, "0402wxyz");
  dialog.CheckBox(Dialog::kIdSnc)->setChecked(true);
  dialog.XmlEdit()->setPlainText("<x/>");
  dialog.Button(Dialog::kIdUpload)->click();
  EXPECT_EQ(File(ms::kTextFile), "MDL=KX-1;SNC=abcdwxyz");
  EXPECT_EQ(File(ms::kXmlFile), "<x/>");

  // Read back into a fresh dialog: the same texts and SNC ticked.
  Dialog again(driver);
  again.OnInitDialog();
  EXPECT_EQ(Get(again, ms::SNA), "0402abcd");
  EXPECT_EQ(Get(again, ms::SNB), "0402wxyz");
  EXPECT_TRUE(again.CheckBox(Dialog::kIdSnc)->isChecked());
}

TEST_F(DialogSetModuleStringTest, RefusedValuesWriteNothing) {
  model->Files().PutFile(ms::kVolume, ms::kTextFile, std::string("MDL=old"));
  Connect();
  struct Case {
    int field;
    std::string text;
  };
  const Case cases[] = {{ms::MDL, "a;b"}, {ms::DUE, "x=y"}};
  for (const Case& c : cases) {
    Dialog dialog(driver);
    dialog.OnInitDialog();
    Set(dialog, ms::SNA, "0402abcd");
    Set(dialog, ms::SNB, "0402wxyz");
    dialog.CheckBox(Dialog::kIdSnc)->setChecked(true);
    Set(dialog, c.field, c.text);
    const std::size_t before = Boxes().size();
    dialog.Button(Dialog::kIdUpload)->click();
    EXPECT_EQ(Boxes().size(), before + 1) << c.text;
    EXPECT_EQ(File(ms::kTextFile), "MDL=old") << c.text;
    EXPECT_EQ(File(ms::kXmlFile), "<missing>") << c.text;
  }
}

// "Upload !" with SNC ticked and a short SNB writes the entries all the
// same: SNC takes the tail of "SNB=12", key characters included.
TEST_F(DialogSetModuleStringTest, SncWithAShortSerialWritesTheEntries) {
  model->Files().PutFile(ms::kVolume, ms::kTextFile, std::string("MDL=old"));
  Connect();
  Dialog dialog(driver);
  dialog.OnInitDialog();
  Set(dialog, ms::SNA, "0402abcd");
  Set(dialog, ms::SNB, "12");
  dialog.CheckBox(Dialog::kIdSnc)->setChecked(true);
  const std::size_t before = Boxes().size();
  dialog.Button(Dialog::kIdUpload)->click();
  EXPECT_EQ(Boxes().size(), before);
  EXPECT_EQ(File(ms::kTextFile), "MDL=old;SNC=abcdB=12");
}

TEST_F(DialogSetModuleStringTest, LongStringWarns) {
  Connect();
  struct Case {
    std::size_t length;  // of the whole string
    int answer;          // to the warning, 0 when none is expected
    bool written;
  };
  const Case cases[] = {{170, 0, true}, {171, IDCANCEL, false}, {171, IDOK, true}};
  for (const Case& c : cases) {
    model->Files().RemoveFile(ms::kVolume, ms::kTextFile);
    Dialog dialog(driver);
    Set(dialog, ms::MDL, std::string(c.length - 4, 'm'));  // "MDL=" + text
    if (c.answer) m_prompts.PushMessageBoxResult(c.answer);
    const std::size_t before = Boxes().size();
    dialog.Button(Dialog::kIdUpload)->click();
    EXPECT_EQ(Boxes().size(), before + (c.answer ? 1 : 0)) << c.length;
    if (c.answer) {
      EXPECT_EQ(Boxes().back(), ms::TooLargeWarning(c.length));
    }
    EXPECT_EQ(File(ms::kTextFile).size(), c.written ? c.length : std::string("<missing>").size()) << c.length;
  }
}

TEST_F(DialogSetModuleStringTest, FailedWriteIsReportedAndTheOtherFileStillWritten) {
  Connect();
  model->Files().SetWriteStatus(ms::kTextFile, 17);
  Dialog dialog(driver);
  Set(dialog, ms::MDL, "M");
  dialog.XmlEdit()->setPlainText("<x>\r\n</x>");
  dialog.Button(Dialog::kIdUpload)->click();
  EXPECT_EQ(File(ms::kXmlFile), "<x>\r\n</x>");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("Flash write failed\r", 0), 0u);
}

TEST_F(DialogSetModuleStringTest, EnterKeepsTheDialogOpen) {
  Dialog dialog(driver);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog) || dialog.isVisible());
  for (int field : {ms::MDL, ms::SNHW, ms::SNOS}) {
    dialog.Field(field)->setFocus();
    QTest::keyClick(dialog.Field(field), Qt::Key_Return);
    QTest::keyClick(dialog.Field(field), Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
  }
  dialog.Button(Dialog::kIdOk)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DialogSetModuleStringTest, CheckAllSetsTheNineBoxesOnly) {
  Dialog dialog(driver);
  dialog.CheckBox(Dialog::kIdCheckAll)->click();
  for (int id : Dialog::kCheckIds) EXPECT_TRUE(dialog.CheckBox(id)->isChecked()) << id;
  EXPECT_FALSE(dialog.CheckBox(Dialog::kIdSnc)->isChecked());
  dialog.CheckBox(Dialog::kIdCheckAll)->click();
  for (int id : Dialog::kCheckIds) EXPECT_FALSE(dialog.CheckBox(id)->isChecked()) << id;
}

// A serial link that notes how it is set up and used.
struct LinkLog {
  std::vector<std::string> events;
};

class SerialLink : public CVelkDriverGeneric {
 public:
  SerialLink(LinkLog& log, int connectResult) : CVelkDriverGeneric(0, 0), m_log(log), m_result(connectResult) {}
  ~SerialLink() override { m_log.events.push_back("destroyed"); }
  int ConnectSlot(int slot) override {
    m_log.events.push_back("connect " + GetDescriptor() + " " + std::to_string(GetBaudRate()) + " slot " +
                           std::to_string(slot));
    return m_result;
  }
  int Disconnect() override {
    m_log.events.push_back("disconnect");
    return 0;
  }

 private:
  LinkLog& m_log;
  int m_result;
};

struct SerialSource : ISerialSettingsSource {
  int port = 4;
  int baud = 57600;
  int GetComPort() const override { return port; }
  int GetBaudRate() const override { return baud; }
};

TEST_F(DialogSetModuleStringTest, SerialModeUsesATemporaryLinkPerOperation) {
  LinkLog log;
  SerialSource source;
  Dialog dialog(nullptr, "RS232");
  dialog.SetDriver(driver);  // ignored in the RS232 mode
  dialog.SetSerialSettingsSource(&source);
  dialog.SetTemporaryLinkFactory([&] { return std::make_unique<SerialLink>(log, 0); });
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.InterfaceLabel()->text().toStdString(), "RS232");
  dialog.Button(Dialog::kIdReload)->click();
  const std::vector<std::string> once = {"connect COM4 57600 slot 0", "disconnect", "destroyed"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(log.events, twice);
  EXPECT_TRUE(Boxes().empty());

  // A failed activation is reported; the operation then stops.
  LinkLog failed;
  dialog.SetTemporaryLinkFactory([&] { return std::make_unique<SerialLink>(failed, 3); });
  dialog.Button(Dialog::kIdReload)->click();
  EXPECT_EQ(failed.events, once);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("Could not activate device\r", 0), 0u);
}

TEST_F(DialogSetModuleStringTest, SerialModeWithoutBaudRateAsks) {
  SerialSource source;
  source.baud = 0;
  LinkLog log;
  {
    Dialog dialog(nullptr, "RS232");
    dialog.SetSerialSettingsSource(&source);
    dialog.SetTemporaryLinkFactory([&] { return std::make_unique<SerialLink>(log, 0); });
    m_prompts.PushMessageBoxResult(IDYES);
    dialog.OnInitDialog();
    EXPECT_EQ(log.events.front(), "connect COM4 115200 slot 0");
  }
  log.events.clear();
  Dialog dialog(nullptr, "RS232");
  dialog.SetSerialSettingsSource(&source);
  dialog.SetTemporaryLinkFactory([&] { return std::make_unique<SerialLink>(log, 0); });
  m_prompts.PushMessageBoxResult(IDNO);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(log.events, std::vector<std::string>{"destroyed"});
  EXPECT_EQ(Boxes().back(), "No baudrate chosen. do you want to try with 115200?");
}

TEST_F(DialogSetModuleStringTest, GetFromDatabaseFillsTheDialog) {
  StockDatabase db;
  db.AddPartType(10063, "SNB part");
  db.AddPartType(10714, "C band");
  const int unit = db.AddSerial("I-77", "A123", "2009-12-31 10:00:00");
  db.AddUsage(unit, 10063, db.AddSerial("0402wxyz"));
  db.AddUsage(unit, 10714, 0);
  Dialog dialog(driver);
  Set(dialog, ms::SNHW2, "I-77");
  dialog.CheckBox(Dialog::kIdCheckAll)->click();
  dialog.Button(Dialog::kIdGetFromDatabase)->click();
  EXPECT_EQ(Get(dialog, ms::SNHW), "A123");
  EXPECT_EQ(Get(dialog, ms::SNHW2), "I-77");
  EXPECT_EQ(Get(dialog, ms::DUE), "20091231");
  EXPECT_EQ(Get(dialog, ms::SNB), "0402wxyz");
  const std::string xml = dialog.XmlEdit()->toPlainText().toStdString();
  EXPECT_NE(xml.find("Value=\"C band\""), std::string::npos);
  EXPECT_NE(xml.find("</InstrumentInfo>"), std::string::npos);
  EXPECT_TRUE(Boxes().empty());
}

// Fails on the parts: what the instrument record filled stays, the error is
// reported and the dialog stays usable.
class FailingDatabase : public instrumentinfo::IInstrumentDatabase {
 public:
  std::vector<instrumentinfo::InstrumentRow> Instrument(const std::string&) override { return {{"S-1", "", 0}}; }
  std::vector<instrumentinfo::PartRow> Parts(const std::string&) override {
    throw odbc::OdbcError("The database query failed.");
  }
};

TEST_F(DialogSetModuleStringTest, DatabaseFailureKeepsWhatWasFilled) {
  Dialog dialog(driver);
  Set(dialog, ms::SNHW, "S-1");
  Set(dialog, ms::SNHW2, "old");
  dialog.CheckBox(Dialog::kIdCheckAll)->click();
  dialog.SetDatabaseFactory([] { return std::make_unique<FailingDatabase>(); });
  dialog.Button(Dialog::kIdGetFromDatabase)->click();
  EXPECT_EQ(Get(dialog, ms::SNHW), "S-1");
  EXPECT_EQ(Get(dialog, ms::SNHW2), "");
  EXPECT_EQ(dialog.XmlEditText(), instrumentinfo::DocumentHead());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("The database query failed."), std::string::npos);
}

TEST(DialogSetModuleStringRegistry, MadeByName) {
  travo::RegisterModuleStringDialog();
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CDialogSetModuleString"));
  ASSERT_NE(made, nullptr);
  EXPECT_NE(DynamicDowncast<CDialogSetModuleString>(made.get()), nullptr);
}

}  // namespace
}  // namespace travo::test
