#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MeasurementSOP.h"
#include "NumericEngine.h"
#include "RecordsTestSupport.h"
#include "services/AppEnvironment.h"
#include "services/AppLocale.h"

namespace {

// Sizes the record first, because the row buffer must hold every element before it is assigned. A
// failed ASSERT here leaves only this helper; the calling test carries on.
void Fill(CMeasurementSOP& record, const std::vector<CStokesVector>& rows) {
  ASSERT_EQ(record.SetRowCount(static_cast<int>(rows.size())), 0);
  for (size_t i = 0; i < rows.size(); ++i) record.GetStokesRows()[i] = rows[i];
}

// ReadAscii writes when the archive is a storing one. The archive buffers its output, so it is
// closed before the bytes are taken from the file; otherwise the tail of the text could be absent.
std::string StoreAscii(CMeasurementSOP& record) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  EXPECT_EQ(record.ReadAscii(ar), 0);
  ar.Close();
  std::vector<uint8_t> bytes = file.GetBytes();
  return {bytes.begin(), bytes.end()};
}

// The memory file works on the vector's own storage, so the vector is declared first and outlives
// both file and archive.
int LoadAscii(CMeasurementSOP& record, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  return record.ReadAscii(ar);
}

TEST(MeasurementSOP, RegisteredByName) {
  auto record = CMeasurementGeneric::CreateByName("CMeasurementSOP");
  // Ends the test on a null record, which the lines below would dereference.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetRowSize(), 16);
  EXPECT_EQ(record->GetMeasurementType(), 1);
  EXPECT_EQ(record->GetIconFile(), "Poincare.ico");
}

TEST(MeasurementSOP, AsciiWriterLines) {
  CMeasurementSOP record;
  Fill(record, {{2, 1, 1, 0}, {1, 0, 0, 1}});
  record.SetWavelengthScale(1550, 0.5);
  record.GetProperties().SetDouble("PeakRange", 2);
  record.GetProperties().SetDouble("PeakPower", 4);
  // The columns are wavelength, DOP, S0 to S3, and S0 scaled by PeakRange / PeakPower. Row 0 has
  // DOP sqrt(1 + 1) / 2 = 0.707 and last value 2 * 2 / 4 = 1; row 1 lies at 1550 + 0.5 = 1550.5
  // and ends with 1 * 2 / 4 = 0.5.
  EXPECT_EQ(StoreAscii(record),
            "1.55000000e+03   0.707 2.00000e+00   1.000   1.000   0.000 1.00000\n"
            "1.55050000e+03   1.000 1.00000e+00   0.000   0.000   1.000 0.50000\n");
  EXPECT_EQ(record.GetXAxisKind(), 1);
}

// The reader takes what the writer writes as well as four- and five-number
// lines; a later line of another count is a row of unknown values (its
// numbers may belong to other columns); a text whose first line is none of
// these leaves the record as it was.
TEST(MeasurementSOP, AsciiReader) {
  constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
  CMeasurementSOP written;
  Fill(written, {{2, 1, 1, 0}, {1, 0, -0.5f, 1}});
  written.SetTimeScale(0, 0.01);
  const std::string sevenNumbers = StoreAscii(written);

  struct Case {
    const char* what;
    std::string text;
    int status;
    std::vector<float> s0, s2;
  };
  // Four- and five-number lines start with S0 to S3, so "3 0 1 0 -7" gives S0 = 3 and S2 = 1,
  // while in the writer's lines S0 is the third number. The second case also shows that a CR
  // before the newline and an empty last line add no row.
  const Case cases[] = {
      {"the writer's lines", sevenNumbers, 0, {2, 1}, {1, -0.5f}},
      {"four numbers", "1 0.5 0.25 0\n2 0 1 0\r\n\n", 0, {1, 2}, {0.25f, 1}},
      {"five numbers", "3 0 1 0 -7\n4 0 2 0 -8\n", 0, {3, 4}, {1, 2}},
      {"six numbers", "1 2 3 4 5 6\n", 17, {}, {}},
      {"a long line later", "3 0 1 0 -7\n4 0 2 0 -8 99\n", 0, {3, kUnknown}, {1, kUnknown}},
      {"a short line later", "1 2 3 4\n1 2\n", 0, {1, kUnknown}, {3, kUnknown}},
      {"a header", "Title: x\n1 2 3 4\n", 17, {}, {}},
      {"nothing", " \n", 17, {}, {}},
  };
  for (const Case& c : cases) {
    CMeasurementSOP record;
    // The 42 is a marker: it must survive a refused text and be replaced by an accepted one.
    Fill(record, {{42, 0, 0, 0}});
    EXPECT_EQ(LoadAscii(record, c.text), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(record.GetRowCount(), 1) << c.what;
      EXPECT_EQ(record.GetStokes(0).S0, 42.0f) << c.what;
      continue;
    }
    // An ASSERT, since the loop below indexes the record by the expected count.
    ASSERT_EQ(record.GetRowCount(), static_cast<int>(c.s0.size())) << c.what;
    for (size_t i = 0; i < c.s0.size(); ++i) {
      const CStokesVector v = record.GetStokes(static_cast<int>(i));
      // NaN equals nothing, itself included, so unknown rows need isnan instead of a comparison.
      if (std::isnan(c.s0[i])) {
        EXPECT_TRUE(std::isnan(v.S0) && std::isnan(v.S2)) << c.what;
        continue;
      }
      EXPECT_FLOAT_EQ(v.S0, c.s0[i]) << c.what;
      EXPECT_FLOAT_EQ(v.S2, c.s2[i]) << c.what;
    }
  }
}

TEST(MeasurementSOP, TextFileWithDecimalComma) {
  travo::RecordingAppLocale app;
  travo::ScopedAppLocale scoped(app);
  app.SetDecimalSeparator(',');
  CMeasurementSOP record;
  Fill(record, {{2, 1, 1, 0}});
  CPropertyList& p = record.GetProperties();
  p.SetString("Title", "T");
  p.SetString("Comment", "line one\nline two");
  p.SetDouble("SamplingRate", 1.5);
  p.SetDouble("TimeCount", 2.25);
  int rows, columns;
  std::vector<double> values;
  std::vector<std::string> titles;
  // Supplies the row and column counts, values and titles that WriteAsciiFile is given next.
  ASSERT_EQ(record.GetDataSetNames("Default", rows, columns, values, titles), 0);
  std::string text;
  record.WriteAsciiFile(text, rows, columns, values.data(), titles);
  // With a decimal comma the fields are separated by semicolons. The line break inside the comment
  // is dropped, keeping the property on one line. Properties that were not set still get a line,
  // empty or zero. The lower-case columns are divided by S0: 1 / 2 = 0,5.
  EXPECT_EQ(text,
            "Title:;T\n"
            "Operator:;\n"
            "Comment:;line oneline two\n"
            "Sampling Rate [kHz]:;1,500000\n"
            "Samples:;0,000000\n"
            "Trigger Source:;0,000000\n"
            "PreTriggerSamples:;0,000000\n"
            "PostTriggerSamples:;0,000000\n"
            "Sense Angle [deg]:;0,000000\n"
            "Sense Time [s]:;0,000000\n"
            "Date:;\n"
            "TimeCount [s]:;2,250\n"
            "\n"
            "Lambda [nm];Time [s];DOP;S0;S1;S2;S3;Range;s1;s2;s3\n"
            "0;0;0,70710677;2;1;1;0;2;0,5;0,5;0\n");
}

TEST(MeasurementSOP, RangeColumnFollowsThePowerCalibration) {
  struct Case {
    double peakRange, peakPower;
    double range;
  };
  // S0 is 4, so the first pair gives 4 * 2 / 4 = 2. The other pairs, among them a zero divisor,
  // give S0 itself.
  const Case cases[] = {{2, 4, 2}, {0, 4, 4}, {2, 0, 4}, {-1, -1, 4}};
  for (const Case& c : cases) {
    CMeasurementSOP record;
    Fill(record, {{4, 0, 0, 4}});
    record.GetProperties().SetDouble("PeakRange", c.peakRange);
    record.GetProperties().SetDouble("PeakPower", c.peakPower);
    int columns;
    std::vector<double> data;
    std::vector<std::string> titles;
    ASSERT_EQ(record.GetDataSetMatrix(columns, data, titles), 1);
    ASSERT_EQ(columns, 11);
    EXPECT_EQ(titles[7], "Range");
    EXPECT_EQ(data[7], c.range) << c.peakRange << " " << c.peakPower;
    // The last column is S3 / S0 = 4 / 4, whatever the calibration.
    EXPECT_EQ(data[10], 1.0);
  }
}

TEST(MeasurementSOP, WavelengthLogGivesTheRowsWavelengths) {
  CMeasurementSOP record;
  Fill(record, {{1, 0, 0, 1}, {1, 0, 0, 1}});
  EXPECT_FALSE(record.HasXAxis(1));
  CLambdaLog& log = record.GetLambdaLog();
  log.SetSize(2);
  // The log holds metres; axis 1 shows nanometres and axis 3 the frequency in hertz, here
  // 299792458 / 1550e-9, about 1.934e14.
  log.GetWavelengths()[0] = 1550e-9;
  log.GetWavelengths()[1] = 1551e-9;
  EXPECT_TRUE(record.HasXAxis(1));
  EXPECT_TRUE(record.HasXAxis(3));
  EXPECT_DOUBLE_EQ(record.GetXValue(1, 1), 1551.0);
  EXPECT_NEAR(record.GetXValue(0, 3), 1.934e14, 1e11);

  // A log with fewer points than rows is dropped at the first lookup.
  record.SetWavelengthScale(1300, 1);
  record.SetRowCount(3);
  // Two log points no longer cover three rows, so row 1 takes its value from the scale: 1300 + 1 *
  // 1.
  EXPECT_EQ(record.GetXValue(1, 1), 1301.0);
  EXPECT_FALSE(record.HasWavelengthLog());
}

TEST(MeasurementSOP, CopyAndReset) {
  CMeasurementSOP source;
  Fill(source, {{1, 0, 0, 1}});
  source.GetLambdaLog().SetSize(1);
  CMeasurementSOP copy;
  // A log of another size shows that copying replaces the target's log and does not merge the two.
  copy.GetLambdaLog().SetSize(5);
  ASSERT_EQ(copy.CopyFrom(source, 0), 0);
  EXPECT_EQ(copy.GetLambdaLog().GetCount(), 1);

  // A source of the base class has no log to give, so the copy must lose its own instead of
  // keeping a stale one.
  CMeasurementGeneric plain;
  EXPECT_EQ(copy.CopyFrom(plain, 0), 0);
  EXPECT_FALSE(copy.HasWavelengthLog());

  CMeasurementSOP reused;
  Fill(reused, {{1, 0, 0, 0}, {2, 0, 0, 0}});
  reused.GetLambdaLog().SetSize(2);
  int capacity = reused.GetCapacity();
  EXPECT_EQ(reused.Reset(1), 0);
  EXPECT_EQ(reused.GetRowCount(), 0);
  EXPECT_EQ(reused.GetCapacity(), capacity);  // the buffer stays for reuse
  EXPECT_FALSE(reused.HasWavelengthLog());
}

TEST(MeasurementSOP, Statistics) {
  CMeasurementSOP record;
  // The nines make sure that an empty record really writes zeros to its outputs.
  double minDOP = 9, maxDOP = 9, meanDOP = 9, dopOfMean = 9, power = 9;
  record.ComputeStatistics(minDOP, maxDOP, meanDOP, dopOfMean);
  record.GetMeanPower(power);
  EXPECT_EQ(minDOP + maxDOP + meanDOP + dopOfMean + power, 0.0);

  // The rows have DOP 1, 1 and 0.5, which gives the mean 2.5 / 3. The opposite S1 values partly
  // cancel in the sum, so the DOP of the mean is far lower than the mean DOP. Mean power is the
  // mean S0, (1 + 1 + 2) / 3.
  Fill(record, {{1, 1, 0, 0}, {1, -1, 0, 0}, {2, 1, 0, 0}});
  record.ComputeStatistics(minDOP, maxDOP, meanDOP, dopOfMean);
  EXPECT_DOUBLE_EQ(minDOP, 0.5);
  EXPECT_DOUBLE_EQ(maxDOP, 1.0);
  EXPECT_DOUBLE_EQ(meanDOP, 2.5 / 3);
  EXPECT_FLOAT_EQ(static_cast<float>(dopOfMean), 0.25f);  // (4, 1, 0, 0) summed
  record.GetMeanPower(power);
  EXPECT_DOUBLE_EQ(power, 4.0 / 3);
}

// An engine that records what it is asked to do.
class RecordingEngine : public travo::UnavailableNumericEngine {
 public:
  int EnsureOpen() override { return available ? 1 : 0; }
  void MarkClosed() override { ++closed; }
  int EvalString(const std::string& command) override {
    statements.push_back(command);
    return 1;
  }
  int PutMatrix(const std::string& name, const double* data, int rows, int cols) override {
    putName = name;
    // Copies the matrix, so the test can look at it after the caller's buffer is gone. Widening
    // rows first keeps the product out of int arithmetic.
    putValues.assign(data, data + static_cast<size_t>(rows) * cols);
    putRows = rows;
    putCols = cols;
    return 1;
  }
  bool available = true;
  int closed = 0;
  std::vector<std::string> statements;
  std::string putName;
  std::vector<double> putValues;
  int putRows = 0, putCols = 0;
};

TEST(MeasurementSOP, MatlabExport) {
  travo::RecordingAppEnvironment app;
  travo::ScopedAppEnvironment scoped(app);
  // The quote in the folder, like the one in the file name below, must arrive doubled, as a MATLAB
  // string literal requires.
  app.SetMatlabFolder("/opt/o'brien/Matlab");
  RecordingEngine engine;
  travo::ScopedNumericEngine scopedEngine(engine);
  CMeasurementSOP record;
  Fill(record, {{2, 1, 1, 0}, {1, 0, 0, 1}});
  record.GetProperties().SetString("Title", "t");

  ASSERT_EQ(record.ExportMatlab(0, "/tmp/a'b.mat"), 0);
  ASSERT_EQ(engine.statements.size(), 4u);
  EXPECT_EQ(engine.statements[0].rfind("Data=[];", 0), 0u);  // the properties, "Data" reset first
  EXPECT_EQ(engine.statements[1], "AddPath('/opt/o''brien/Matlab');");
  // MATLAB counts columns from 1: 4 to 7 are S0 to S3, and 9 to 11 the normalised s1 to s3.
  EXPECT_EQ(engine.statements[2],
            "Data.Lambda=Temp(:,1);Data.Time=Temp(:,2);Data.DOP=Temp(:,3);Data.SOP=Temp(:,4:7);"
            "Data.Range=Temp(:,8);Data.sop=Temp(:,9:11);clear Temp;");
  EXPECT_EQ(engine.statements[3], "save '/tmp/a''b.mat' Data;");
  EXPECT_EQ(engine.putName, "Temp");
  EXPECT_EQ(engine.putRows, 2);
  EXPECT_EQ(engine.putCols, 11);
  EXPECT_EQ(engine.closed, 2);  // the property export and the data, each released

  engine.statements.clear();
  record.ExportMatlab(0, "");
  // Without a file name, the closing statement is this call in place of the save.
  EXPECT_EQ(engine.statements.back(), "OnExportSOP;");
  engine.statements.clear();
  record.ExportMatlab(1, "");
  EXPECT_EQ(engine.statements.size(), 3u);  // no follow-up statement

  engine.available = false;
  engine.statements.clear();
  // With no engine to open, the export reports 17 and sends no statement, not even the properties.
  EXPECT_EQ(record.ExportMatlab(0, ""), 17);
  EXPECT_TRUE(engine.statements.empty());
}

}  // namespace
