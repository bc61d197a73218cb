// The PDL calibration of a stored SOP sweep as the user runs it: the form,
// the calibration files chosen before and after the run, the messages, and
// the engine's variables and script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "NumericEngine.h"
#include "PromptHost.h"
#include "SeriesTestSupport.h"
#include "StoredDoc.h"
#include "TestSupport.h"
#include "documents/PdlCalibration.h"
#include "services/AppCounters.h"
#include "services/AppDeviceEvents.h"
#include "services/AppProfile.h"

using seriestest::FillSop;
using seriestest::RecordingEngine;

namespace {

class CalibratePdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMeasurementSOP sweep;
    FillSop(sweep, 3, 1.0f);
    sweep.SetWavelengthScale(1550.0, 0.5);
    ASSERT_EQ(doc.Add(sweep), 0);
  }
  // Every way out gives the engine back.
  void TearDown() override { EXPECT_EQ(engine.opened, engine.closed); }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : counters.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  travo::test::TempDir dir;
  travo::RecordingAppCounters counters;
  travo::ScopedAppCounters countersScope{counters};
  travo::RecordingAppDeviceEvents events;
  travo::ScopedAppDeviceEvents eventsScope{events};
  travo::RecordingAppProfile profile;
  travo::ScopedAppProfile profileScope{profile};
  travo::ScriptedPromptHost prompts;
  travo::ScopedPromptHost promptScope{prompts};
  RecordingEngine engine;
  travo::ScopedNumericEngine engineScope{engine};
  CStoredDoc doc;
};

TEST_F(CalibratePdlTest, RunsTheScriptOnTheSweep) {
  travo::InputFormAnswer answer;
  answer.fields[0] = "0.25";
  answer.choices[0] = 0;  // None
  prompts.PushFormAnswer(answer);
  ASSERT_EQ(travo::RunPdlCalibration(doc), 0);
  EXPECT_EQ(prompts.Requests()[0].form.profileSection, "PDLDialog");
  EXPECT_EQ(prompts.Requests()[0].form.choices[0].items, "None|File|Flash");
  EXPECT_EQ(engine.matrices["Resolution"], std::vector<double>{0.25});
  EXPECT_EQ(engine.matrices["Wavelength"], (std::vector<double>{1550.0, 1550.5, 1551.0}));
  EXPECT_EQ(engine.sizes["SOP"], (std::pair<int, int>{3, 4}));
  EXPECT_EQ(engine.matrices["SOP"][8], 3.0);
  EXPECT_EQ(engine.strings["CalFile"], "");
  EXPECT_EQ(engine.statements.back(),
            "[PDLMatrixCalWavelengthScale,PDLMatrixCalPDLdB,PDLMatrixCalPDLPSP,CalFileOut]="
            "DoCalibratePDL1(SOP,Wavelength,Resolution,CalFile);");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"MATLAB script finished."});
  EXPECT_EQ(doc.GetCurrentMeasurement()->GetXAxisKind(), 1);
}

TEST_F(CalibratePdlTest, ReadsAndWritesCalibrationFiles) {
  travo::test::WriteText(dir.File("in.bin"), "cal in");
  profile.WriteProfileString("RecentOpen", "FilePathCalFileLoad", "/load/here");
  travo::InputFormAnswer answer;
  answer.choices[0] = 1;  // File
  prompts.PushFormAnswer(answer);
  prompts.PushFilePaths({dir.File("in.bin")});
  prompts.PushFilePaths({dir.File("out.bin")});
  engine.answers["CalFileOut"] = "cal out";
  ASSERT_EQ(travo::RunPdlCalibration(doc), 0);
  EXPECT_EQ(engine.strings["CalFile"], "cal in");
  EXPECT_EQ(travo::test::ReadText(dir.File("out.bin")), "cal out");
  EXPECT_EQ(prompts.Requests()[1].file.folder, "/load/here");
  EXPECT_EQ(profile.GetProfileString("RecentOpen", "FilePathBin", ""), dir.File("out.bin"));

  // No result: nothing is written over the calibration file.
  engine.answers.clear();
  prompts.PushFormAnswer(answer);
  prompts.PushFilePaths({dir.File("in.bin")});
  EXPECT_EQ(travo::RunPdlCalibration(doc), -1);
  EXPECT_EQ(travo::test::ReadText(dir.File("out.bin")), "cal out");
  EXPECT_EQ(Boxes().back(), "An error occurred.");
}

TEST_F(CalibratePdlTest, EndsEarlyWhereItMust) {
  // Cancelled form: nothing, no message.
  prompts.PushFormAnswer(travo::InputFormAnswer{travo::IDCANCEL, {}, {}});
  EXPECT_EQ(travo::RunPdlCalibration(doc), 17);
  EXPECT_TRUE(Boxes().empty());
  // Not a wavelength sweep.
  CStoredDoc timed;
  CMeasurementSOP sop;
  FillSop(sop, 3, 1.0f);
  sop.SetTimeScale(0.0, 1.0);
  timed.Add(sop);
  EXPECT_EQ(travo::RunPdlCalibration(timed), -1);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"PDL calibration can only be performed with a wavelength sweep.",
                                               "An error occurred."}));
  // Another kind of document, and no engine.
  CStoredDoc pmd;
  CMeasurementPMD record;
  pmd.Add(record);
  EXPECT_EQ(travo::RunPdlCalibration(pmd), 17);
  engine.available = false;
  EXPECT_EQ(travo::RunPdlCalibration(doc), 17);
  EXPECT_EQ(Boxes().size(), 2u);
}

}  // namespace
