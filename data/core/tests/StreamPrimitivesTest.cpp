#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "StreamPrimitives.h"
#include "TestSupport.h"

using travo::test::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Store(const std::function<void(CArchive&)>& write) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  write(ar);
  ar.Close();
  return file.GetBytes();
}

// Runs `read` over the bytes, held in a real file so that errors name it.
void Load(const TempDir& dir, const Bytes& bytes, const std::function<void(CArchive&)>& read) {
  std::string path = dir.File("stream.bin");
  travo::test::WriteBytes(path, bytes);
  CFile file(path, CFile::modeRead);
  CArchive ar(&file, CArchive::load);
  read(ar);
}

}  // namespace

TEST(StreamPrimitives, EncodingsAreBigEndian) {
  Bytes bytes = Store([](CArchive& ar) {
    WriteUInt32BE(ar, 0x19730806);
    WriteUInt16BE(ar, 0xA1B2);
    WriteDoubleBE(ar, 1.0);
    WriteUInt32BE(ar, 0);  // an empty counted string
    WriteStringBytes(ar, "");
  });
  Bytes want{0x19, 0x73, 0x08, 0x06, 0xA1, 0xB2, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, want);

  TempDir dir;
  Load(dir, bytes, [](CArchive& ar) {
    uint32_t u32;
    uint16_t u16;
    double d;
    std::string s = "old";
    ReadUInt32BE(ar, u32);
    ReadUInt16BE(ar, u16);
    ReadDoubleBE(ar, d);
    ReadCountedString(ar, s);
    EXPECT_EQ(u32, 0x19730806u);
    EXPECT_EQ(u16, 0xA1B2);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(s, "");
  });
}

TEST(StreamPrimitives, StringListLayoutAndRoundTrip) {
  Bytes bytes = Store([](CArchive& ar) { WriteStringList(ar, {"ab", "", "xyz"}); });
  Bytes want{0, 0, 0, 21, 0, 0, 0, 3, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z'};
  EXPECT_EQ(bytes, want);

  TempDir dir;
  Load(dir, bytes, [](CArchive& ar) {
    std::vector<std::string> list{"stale"};
    ReadStringList(ar, list);
    EXPECT_EQ(list, (std::vector<std::string>{"ab", "", "xyz"}));
  });
}

TEST(StreamPrimitives, ShortStreamsRaiseEndOfFileNamingTheFileAndChangeNothing) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<void(CArchive&, std::string&, std::vector<std::string>&)> read;
  };
  const std::vector<Case> cases{
      {"uint32",
       {1, 2, 3},
       [](CArchive& ar, auto&, auto&) {
         uint32_t v;
         ReadUInt32BE(ar, v);
       }},
      {"uint16",
       {1},
       [](CArchive& ar, auto&, auto&) {
         uint16_t v;
         ReadUInt16BE(ar, v);
       }},
      {"double",
       {1, 2, 3, 4, 5, 6, 7},
       [](CArchive& ar, auto&, auto&) {
         double v;
         ReadDoubleBE(ar, v);
       }},
      {"string bytes", {'a', 'b'}, [](CArchive& ar, auto& s, auto&) { ReadStringBytes(ar, s, 3); }},
      // A length far beyond the data must fail before anything is allocated.
      {"counted string", {0xFF, 0xFF, 0xFF, 0xF0, 'a'}, [](CArchive& ar, auto& s, auto&) { ReadCountedString(ar, s); }},
      {"list count",
       {0, 0, 0, 8, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       [](CArchive& ar, auto&, auto& l) { ReadStringList(ar, l); }},
      {"list item",
       {0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1, 'q', 0, 0, 0, 9, 'z'},
       [](CArchive& ar, auto&, auto& l) { ReadStringList(ar, l); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "keep";
    std::vector<std::string> list{"keep"};
    try {
      Load(dir, c.bytes, [&](CArchive& ar) { c.read(ar, text, list); });
      ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
      EXPECT_EQ(e.m_strFileName, dir.File("stream.bin"));
    }
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(list, std::vector<std::string>{"keep"});
  }
}

TEST(StreamPrimitives, ReverseBytes) {
  uint8_t odd[5]{1, 2, 3, 4, 5};
  ReverseBytes(odd, 5);
  EXPECT_EQ(Bytes(odd, odd + 5), (Bytes{5, 4, 3, 2, 1}));
  uint8_t even[4]{1, 2, 3, 4};
  ReverseBytes(even, 4);
  EXPECT_EQ(Bytes(even, even + 4), (Bytes{4, 3, 2, 1}));
}

TEST(TextUtilities, NumberParsing) {
  EXPECT_EQ(StringToInt("  42abc"), 42);
  EXPECT_EQ(StringToInt("-7"), -7);
  EXPECT_EQ(StringToInt("x1"), 0);
  EXPECT_EQ(StringToInt(""), 0);
  EXPECT_DOUBLE_EQ(StringToDouble("1.5e3 nm"), 1500.0);
  EXPECT_DOUBLE_EQ(StringToDouble(" -0.25"), -0.25);
  EXPECT_EQ(StringToDouble("a1.5"), 0.0);
  EXPECT_EQ(StringToDouble(""), 0.0);
}

// A value is taken only when all of its text is one number; `taken` false
// means the parse refuses it and leaves the target as it was.
TEST(TextUtilities, WholeNumberParsing) {
  struct Case {
    const char* text;
    bool taken;
    double real;  // the double read when taken
    bool whole;   // taken as an int too
  };
  const Case cases[] = {
      {"1545", true, 1545.0, true},
      {" 1545.5 ", true, 1545.5, false},
      {"\t-0.25\r\n", true, -0.25, false},
      {"+20", true, 20.0, true},
      {"1e-3", true, 0.001, false},
      {".5", true, 0.5, false},
      {"5.", true, 5.0, false},
      {"-7", true, -7.0, true},
      {"1545abc", false, 0, false},
      {"1546 nm", false, 0, false},
      {"0x5F0", false, 0, false},
      {"abc", false, 0, false},
      {"", false, 0, false},
      {"   ", false, 0, false},
      {"+", false, 0, false},
      {"-", false, 0, false},
      {".", false, 0, false},
      {"1e", false, 0, false},
      {"1e+", false, 0, false},
      {"nan", false, 0, false},
      {"inf", false, 0, false},
      {"-inf", false, 0, false},
      {"1e999", false, 0, false},
      {"1 2", false, 0, false},
      {"+-1", false, 0, false},
      {"--1", false, 0, false},
      {"1,5", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    double real = -99.0;
    EXPECT_EQ(ParseWholeNumber(c.text, real), c.taken);
    EXPECT_DOUBLE_EQ(real, c.taken ? c.real : -99.0);
    int whole = -99;
    EXPECT_EQ(ParseWholeNumber(c.text, whole), c.whole);
    EXPECT_EQ(whole, c.whole ? static_cast<int>(c.real) : -99);
  }
  // Beyond the range of int, or with a point, no int is taken.
  int whole = 3;
  EXPECT_FALSE(ParseWholeNumber("2147483648", whole));
  EXPECT_FALSE(ParseWholeNumber("-2147483649", whole));
  EXPECT_FALSE(ParseWholeNumber("12.0", whole));
  EXPECT_EQ(whole, 3);
  EXPECT_TRUE(ParseWholeNumber("-2147483648", whole));
  EXPECT_EQ(whole, -2147483647 - 1);
}

TEST(TextUtilities, CountWords) {
  struct Case {
    const char* text;
    int flags;
    int want;
  } cases[] = {
      {"1 2 3 4 5", 1, 4}, {"1 2 3 4 5", 0, 4}, {" 1 2", 0, 2}, {" 1 2", 1, 1},   {"1  \t 2\t3", 1, 2},
      {"1 2 ", 1, 2},      {"", 1, 0},          {"\t", 0, 1},   {"1\t\t2", 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountWords(c.text, c.flags), c.want) << '"' << c.text << "\" " << c.flags;
}

TEST(TextUtilities, ExtractBetween) {
  std::string out = "old";
  EXPECT_TRUE(ExtractBetween("<a>value</a><a>x</a>", "<a>", "</a>", out));
  EXPECT_EQ(out, "value");
  EXPECT_TRUE(ExtractBetween("key=rest of text", "key=", ";", out));
  EXPECT_EQ(out, "rest of text");
  EXPECT_FALSE(ExtractBetween("no marker", "<a>", "</a>", out));
  EXPECT_EQ(out, "");
}

TEST(TextUtilities, SplitStringAppendsNonEmptyTokens) {
  std::vector<std::string> out{"kept"};
  EXPECT_EQ(SplitString(";;a;,b,;c;", out, ";,"), 4);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b", "c"}));

  std::vector<std::string> none;
  EXPECT_EQ(SplitString(";;;", none, ";"), 0);
  // Like the C tokeniser, the text ends at its first NUL.
  std::string withNul("x y\0z w", 7);
  EXPECT_EQ(SplitString(withNul, none, " "), 2);
  EXPECT_EQ(none, (std::vector<std::string>{"x", "y"}));
}

TEST(TextUtilities, FindKeyValue) {
  struct Case {
    const char* key;
    const char* text;
    int offset;
    int skip;
    const char* ends;
    int wantPos;
    const char* wantOut;
  } cases[] = {
      // The first end character that occurs wins, even where a later one stands earlier.
      {"K=", "K=a;b,c", 0, 0, ",;", 0, "a;b"},
      {"K=", "xxK=12;34", 0, 0, ";", 2, "12"},
      {"K", "K: v1\n", 0, 2, "\n", 0, "v1"},
      {"K=", "K=tail", 0, 0, ";", 0, "tail"},
      // The position counts from the start of the text, also from a later offset.
      {"K=", "K=1;K=2;", 1, 0, ";", 4, "2"},
      // Too few characters behind the key, or a negative skip: out unchanged.
      {"K=", "K=ab", 0, 3, ";", 0, "unchanged"},
      {"K=", "K=ab", 0, -1, ";", 0, "unchanged"},
      {"K=", "no key", 0, 0, ";", -1, "unchanged"},
      {"K=", "K=1", 5, 0, ";", -1, "unchanged"},
      {"K=", "K=1", -1, 0, ";", -1, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(FindKeyValue(c.key, c.text, c.offset, c.skip, c.ends, out), c.wantPos) << c.text;
    EXPECT_EQ(out, c.wantOut) << c.text;
  }
}

TEST(WholeFiles, RoundTripKeepsEveryByte) {
  TempDir dir;
  std::string text(10000, 'x');
  text[5] = '\0';
  text[9999] = '\xFF';
  ASSERT_EQ(WriteStringToFile(text, dir.File("t.bin")), 0);
  std::string back;
  ASSERT_EQ(ReadFileToString(dir.File("t.bin"), back), 0);
  EXPECT_EQ(back, text);

  Bytes bytes{0, 1, 2, 0xFE};
  ASSERT_EQ(WriteBytesToFile(bytes, dir.File("b.bin")), 0);
  Bytes read{9};
  ASSERT_EQ(ReadFileToBytes(read, dir.File("b.bin")), 0);
  EXPECT_EQ(read, bytes);

  ASSERT_EQ(WriteStringToFile("", dir.File("t.bin")), 0);  // truncates
  ASSERT_EQ(ReadFileToString(dir.File("t.bin"), back), 0);
  EXPECT_EQ(back, "");

  std::string s;
  BytesToString({'a', 0, 'b'}, s);
  EXPECT_EQ(s, std::string("a\0b", 3));
}

TEST(WholeFiles, FailuresAreReportedAndLeaveTheOutputAlone) {
  TempDir dir;
  std::string text = "keep";
  Bytes bytes{7};
  EXPECT_EQ(ReadFileToString(dir.File("missing"), text), 1);
  EXPECT_EQ(ReadFileToBytes(bytes, dir.Path().string()), 1);  // a folder
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(bytes, Bytes{7});

  EXPECT_NE(WriteStringToFile("x", dir.File("no/such/folder.txt")), 0);
  EXPECT_NE(WriteBytesToFile({1}, dir.File("no/such/folder.bin")), 0);
  // The device accepts the open and fails every write.
  EXPECT_EQ(WriteStringToFile(std::string(10000, 'x'), "/dev/full"), 1);
  EXPECT_EQ(WriteBytesToFile(Bytes(10, 1), "/dev/full"), 1);  // fails at the close's flush
}

TEST(TextUtilities, FormatCurrentTime) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string year = FormatCurrentTime("%Y");
  // Allow the year to turn between the two readings.
  EXPECT_TRUE(year == std::to_string(local.tm_year + 1900) || year == std::to_string(local.tm_year + 1901)) << year;
  EXPECT_EQ(FormatCurrentTime("at %%"), "at %");
  EXPECT_EQ(FormatCurrentTime(""), "");
  EXPECT_EQ(FormatCurrentTime(std::string(1000, 'a')), std::string(1000, 'a'));
}
