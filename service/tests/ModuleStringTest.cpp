// The module string: parsing into the fields, building from them, the SNC
// pair and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "ModuleString.h"

namespace travo::modstring {
namespace {

TEST(ModuleStringParse, Table) {
  struct Case {
    std::string text;
    int field;
    std::string value;
    std::string unknown;
  };
  const Case cases[] = {
      {"MDL=X;FOO=1;BAR=2", MDL, "X", "FOO=1 BAR=2 "},
      {"HWREV=3=4", HWREV, "3", ""},
      {"HWREV==5", HWREV, "5", ""},
      {"==HWREV=6", HWREV, "6", ""},
      {";;DUE=20091231;;", DUE, "20091231", ""},
      {"SNOS", SNOS, "", ""},
      {"mdl=lower", MDL, "keep", "mdl=lower "},
      {"SNHW2=I-77;SNHW=A123", SNHW2, "I-77", ""},
  };
  for (const Case& c : cases) {
    FieldTexts fields;
    fields[MDL] = "keep";
    const ParseResult result = ParseModuleString(c.text, fields);
    EXPECT_EQ(fields[static_cast<std::size_t>(c.field)], c.value) << c.text;
    EXPECT_EQ(result.unknown, c.unknown) << c.text;
    EXPECT_FALSE(result.snc) << c.text;
  }
}

TEST(ModuleStringParse, UnmentionedFieldsKeepTheirText) {
  FieldTexts fields;
  fields[SNE] = "E-1";
  fields[MDL] = "old";
  ParseModuleString("MDL=new", fields);
  EXPECT_EQ(fields[MDL], "new");
  EXPECT_EQ(fields[SNE], "E-1");
}

TEST(ModuleStringParse, SncSetsBothSerials) {
  struct Case {
    std::string value, sna, snb;
  };
  const Case cases[] = {{"abcdwxyz", "0402abcd", "0402wxyz"}, {"ab", "0402ab", "0402ab"}, {"", "0402", "0402"}};
  for (const Case& c : cases) {
    FieldTexts fields;
    const ParseResult result = ParseModuleString("SNC=" + c.value, fields);
    EXPECT_TRUE(result.snc);
    EXPECT_EQ(fields[SNA], c.sna) << c.value;
    EXPECT_EQ(fields[SNB], c.snb) << c.value;
    EXPECT_TRUE(result.unknown.empty());
  }
}

TEST(ModuleStringBuild, EntriesInKeyOrderWithoutTrailingSeparator) {
  FieldTexts fields;
  EXPECT_EQ(BuildModuleString(fields, false).text, "");
  EXPECT_TRUE(BuildModuleString(fields, true).ok);
  fields[SNOS] = "OS1";
  fields[MDL] = "KX-1";
  fields[DUE] = "20091231";
  fields[SNA] = "0402abcd";
  const BuildResult built = BuildModuleString(fields, false);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.text, "MDL=KX-1;SNA=0402abcd;DUE=20091231;SNOS=OS1");
}

TEST(ModuleStringBuild, SncRoundTrip) {
  FieldTexts fields;
  fields[MDL] = "M";
  fields[SNA] = "0402abcd";
  fields[SNB] = "0402wxyz";
  fields[SND] = "D";
  const BuildResult built = BuildModuleString(fields, true);
  ASSERT_TRUE(built.ok) << built.error;
  EXPECT_EQ(built.text, "MDL=M;SNC=abcdwxyz;SND=D");

  FieldTexts read;
  const ParseResult parsed = ParseModuleString(built.text, read);
  EXPECT_TRUE(parsed.snc);
  EXPECT_EQ(read, fields);
}

TEST(ModuleStringBuild, SncWithBothSerialsEmptyWritesNoEntry) {
  FieldTexts fields;
  fields[MDL] = "M";
  const BuildResult built = BuildModuleString(fields, true);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.text, "MDL=M");
}

TEST(ModuleStringBuild, SncWithShortOrMissingSerialsWritesTheOtherEntries) {
  const struct {
    const char* sna;
    const char* snb;
    const char* text;
  } cases[] = {
      {"0402abcd", "12", "MDL=M;SNC=abcdB=12;SND=D"},  // the tail of the key comes along
      {"7", "0402wxyz", "MDL=M;SNC=NA=7wxyz;SND=D"},
      {"", "0402wxyz", "MDL=M;SNC=SNA=wxyz;SND=D"},  // an empty SNA gives "SNA="
      {"0402abcd", "", "MDL=M;SND=D"},               // no SNB: neither serial
  };
  for (const auto& c : cases) {
    FieldTexts fields;
    fields[MDL] = "M";
    fields[SNA] = c.sna;
    fields[SNB] = c.snb;
    fields[SND] = "D";
    const BuildResult built = BuildModuleString(fields, true);
    ASSERT_TRUE(built.ok) << c.sna << " " << c.snb << ": " << built.error;
    EXPECT_EQ(built.text, c.text);
  }
}

TEST(ModuleStringBuild, Refusals) {
  struct Case {
    int field;
    std::string value;
    bool snc;
  };
  const Case cases[] = {
      {MDL, "A;SNHW=evil", false},  // would read back as another entry
      {DUE, "2009=12", false},
      {SNE, ";", true},
  };
  for (const Case& c : cases) {
    FieldTexts fields;
    fields[SNA] = "0402abcd";
    fields[SNB] = "0402wxyz";
    fields[static_cast<std::size_t>(c.field)] = c.value;
    const BuildResult built = BuildModuleString(fields, c.snc);
    EXPECT_FALSE(built.ok) << c.value;
    EXPECT_FALSE(built.error.empty());
    EXPECT_TRUE(built.text.empty());
  }
  // Without SNC short serials are plain entries.
  FieldTexts fields;
  fields[SNB] = "12";
  EXPECT_EQ(BuildModuleString(fields, false).text, "SNB=12");
}

TEST(ModuleStringBuild, TooLargeWarningText) {
  EXPECT_EQ(TooLargeWarning(171),
            "WARNING: ModuleString.txt is too large!\r\rSize=171 (Max=170)\r\rClick OK to continue anyway.");
}

}  // namespace
}  // namespace travo::modstring
