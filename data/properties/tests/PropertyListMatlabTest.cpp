// The property list's MATLAB-statement export run end to end in GNU Octave
// (octave-cli), the engine that scripts/deps installs.
#include <gtest/gtest.h>

#include "NumericEngine.h"
#include "OctaveEngineTest.h"
#include "PropertyList.h"

namespace {

using MatlabEngineTest = travo::test::OctaveEngineTest;

}  // namespace

TEST_F(MatlabEngineTest, PropertyListExportBuildsTheStruct) {
  travo::ScopedNumericEngine install(engine);
  // ExportMatlab takes the engine itself and gives up when someone holds it, so any hold is
  // released first. The same goes for the MarkClosed before the second export.
  engine.MarkClosed();
  CPropertyList list;
  list.SetString("Title", "it's \"PMD\"");
  list.SetString("Comment", "a\r\nb");
  list.SetString("Fibre length [m]", "x");
  list.SetString("x';system('touch /tmp/travo_injected');'", "y");
  list.SetDouble("Wavelength", 1550.125);
  list.SetChoice("Mode", 2, "a|b|c");
  CFloatArray floats;
  floats.Add(1.0f);
  floats.Add(0.25f);
  list.SetFloatArray("Trace", floats);
  list.SetBytes("Raw", "z", 1);
  ASSERT_EQ(list.ExportMatlab("P", 0), 1);
  EXPECT_FALSE(engine.IsInUse());

  ASSERT_EQ(engine.EnsureOpen(), 1);
  // Eight elements were set, but Raw holds bytes and yields no statement, so 8 - 1 = 7 fields
  // arrive.
  EXPECT_EQ(Scalar("numfields(P)"), 7.0);
  EXPECT_EQ(Scalar("isequal(P.Title, 'it''s \"PMD\"')"), 1.0);
  EXPECT_EQ(Scalar("isequal(P.Comment, ['a' char([13 10]) 'b'])"), 1.0);
  EXPECT_EQ(Scalar("isequal(P.Fibre_length__m_, 'x')"), 1.0);
  EXPECT_EQ(Scalar("P.Wavelength"), 1550.125);
  EXPECT_EQ(Scalar("P.Mode"), 2.0);
  EXPECT_EQ(Scalar("isequal(P.Trace, [1 0.25])"), 1.0);
  // exist gives 0 for a path that is not there: the quote inside the fourth name became part of a
  // field name, and no command ran.
  EXPECT_EQ(Scalar("exist('/tmp/travo_injected', 'file')"), 0.0);
  engine.MarkClosed();

  // Appending keeps the fields already there.
  CPropertyList more;
  more.SetDouble("Extra", 3);
  ASSERT_EQ(more.ExportMatlab("P", 1), 1);
  ASSERT_EQ(engine.EnsureOpen(), 1);
  // The 7 fields from before plus Extra.
  EXPECT_EQ(Scalar("numfields(P)"), 8.0);
}
