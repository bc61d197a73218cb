/*
 * Exercises the property list through its binary stream, its binary files, its typed setters and
 * getters, and the text and editing forms of its elements. Most stream tests follow one path:
 * FillEveryType or a few setters build a list, Stream turns it into bytes, the bytes are kept, cut
 * or forged, and Load feeds them to another list. Comparing two Stream results serves as the
 * equality test for whole lists. The failure tests share one rule: a load or save that reports an
 * error leaves the list and the files already on disk as they were.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "PromptHost.h"
#include "PropertyList.h"
#include "StreamPrimitives.h"
#include "TestSupport.h"

using travo::test::TempDir;

namespace {

// Gives the bytes the list writes, header included. SerializeStream works in both directions and
// so is not const; the cast lets tests pass const lists.
std::vector<uint8_t> Stream(const CPropertyList& list) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store, 4096);
    const_cast<CPropertyList&>(list).SerializeStream(ar);
    // The archive buffers up to 4096 bytes, so it has to be closed before the file's bytes are
    // taken, or the tail would be absent.
    ar.Close();
  }
  return file.GetBytes();
}

// Returns the status of SerializeStream, 0 for success or kStreamError. The bytes come in by value
// because the memory file wants a writable buffer, which has to outlive the archive.
int Load(CPropertyList& list, std::vector<uint8_t> bytes) {
  CMemFile file(bytes.data(), static_cast<unsigned>(bytes.size()));
  CArchive ar(&file, CArchive::load, 4096);
  return list.SerializeStream(ar);
}

std::vector<std::string> Names(const CPropertyList& list) {
  std::vector<std::string> names;
  list.GetNames(names);
  return names;
}

// Writes the high byte first, the order the stream uses: 0x40000000 becomes 40 00 00 00.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A list of one element of each type, with a nested child list, a tag and
// byte values that a text form would trip over.
void FillEveryType(CPropertyList& list) {
  list.FindOrAdd("Empty");
  list.SetString("Text", "caf\xC3\xA9 \"quoted\"");
  // Printed with its own format this number would read -0.000, so it survives a round trip only if
  // the double itself is stored and not its text.
  list.SetDouble("Number", -1.25e-300)->m_Format = "%.3f";
  list.SetValueWithUnit("Power", 3.5, "3.5 mW");
  // The length is passed because the data has a zero byte inside; a C string would end after the
  // first letter.
  list.SetBytes("Raw", "a\0b\xFF", 4);
  list.SetChoice("Mode", 1, "Slow|Fast|Off");
  CFloatArray floats;
  floats.Add(1.5f);
  floats.Add(-0.0f);
  floats.Add(std::numeric_limits<float>::infinity());
  list.SetFloatArray("Trace", floats);
  auto child = std::make_unique<CPropertyList>();
  child->SetString("Inner", "x");
  // Passing nullptr still creates an empty child list, so GetChildList can be used at once. This
  // makes two levels of nesting below the top list.
  child->SetChildList("Deeper", nullptr)->GetChildList()->SetDouble("Leaf", 7);
  CPropertyElement* tagged = list.SetChildList("Child", std::move(child));
  tagged->m_Flags |= CPropertyElement::flagBasic;
  tagged->SetTag(0x1234);
}

}  // namespace

// --- Binary stream -----------------------------------------------------------

TEST(PropertyStream, GoldenBytes) {
  CPropertyList empty;
  EXPECT_EQ(Stream(empty), (std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 0}));
  // Four bytes for the length word and four for the count. The length word does not count itself,
  // hence L = 4 for an empty list.
  EXPECT_EQ(empty.GetStreamSize(), 8u);

  CPropertyList list;
  list.SetString("A", "b");
  // The tag takes the upper 16 bits of the flags word, and the low bits gain the has-tag flag:
  // SetTag(2) yields 0x00020008.
  list.SetDouble("D", 1.0)->SetTag(2);
  std::vector<uint8_t> expected = {
      0, 0, 0, 0x45, 0,   0, 0, 2,                                    // L = 4 + 33 + 32, count
      0, 0, 0, 1,    0,   0, 0, 0, 0,    0,    0, 0, 0, 0,   0,   0,  // type 1, flags, value 0.0
      0, 0, 0, 1,    'A', 0, 0, 0, 1,    'b',  0, 0, 0, 3,   '%', 'l', 'g',
      0, 0, 0, 2,    0,   2, 0, 8, 0x3F, 0xF0, 0, 0, 0, 0,   0,   0,  // type 2, tag 2 | has-tag, 1.0
      0, 0, 0, 1,    'D', 0, 0, 0, 0,    0,    0, 0, 3, '%', 'l', 'g'};
  EXPECT_EQ(Stream(list), expected);
  // The size includes the length word that L leaves out: 4 + 0x45 = 4 + 69 = 73 bytes.
  EXPECT_EQ(list.GetStreamSize(), expected.size());
}

TEST(PropertyStream, EveryTypeRoundTrips) {
  CPropertyList list;
  FillEveryType(list);
  std::vector<uint8_t> bytes = Stream(list);
  EXPECT_EQ(list.GetStreamSize(), bytes.size());

  CPropertyList read;
  ASSERT_EQ(Load(read, bytes), 0);
  // Writing the loaded list again must give the same bytes, which covers every stored field at
  // once. The checks below name the field when something differs.
  EXPECT_EQ(Stream(read), bytes);
  EXPECT_EQ(Names(read), Names(list));
  for (int i = 0; i < list.GetCount(); ++i) {
    SCOPED_TRACE(list.GetElement(i)->m_Name);
    EXPECT_EQ(read.GetElement(i)->m_Type, list.GetElement(i)->m_Type);
    EXPECT_EQ(read.GetElement(i)->m_Flags, list.GetElement(i)->m_Flags);
  }
  EXPECT_EQ(read.GetStringEx("Raw"), std::string("a\0b\xFF", 4));
  EXPECT_EQ(read.GetDouble("Number"), -1.25e-300);
  EXPECT_EQ(read.Find("Number")->m_Format, "%.3f");
  EXPECT_EQ(read.Find("Mode")->m_Format, "Slow|Fast|Off");
  CFloatArray floats;
  ASSERT_TRUE(read.GetFloatArray("Trace", floats));
  ASSERT_EQ(floats.GetSize(), 3);
  // -0.0 compares equal to 0.0, so only the sign bit tells whether the float came through
  // unchanged.
  EXPECT_TRUE(std::signbit(floats.GetAt(1)));
  EXPECT_EQ(read.Find("Child")->GetTag(), 0x1234u);
  CPropertyList* deeper = read.Find("Child")->GetChildList()->Find("Deeper")->GetChildList();
  ASSERT_NE(deeper, nullptr);
  EXPECT_EQ(deeper->GetDouble("Leaf"), 7.0);
}

// Loading into a list that already has elements: read-only ones keep their value, names absent
// from the stream stay, and the others take the streamed value.
TEST(PropertyStream, LoadMergesIntoTheList) {
  CPropertyList list;
  list.SetString("Locked", "old")->m_Flags = CPropertyElement::flagReadOnly;
  list.SetString("Shown", "old")->m_Flags = CPropertyElement::flagBasic;
  list.SetString("Kept", "old");
  list.SetString("Moved", "old");

  CPropertyList file;
  file.SetString("Moved", "new");
  file.SetString("Locked", "new");
  file.SetString("Shown", "new")->m_Flags = CPropertyElement::flagHasTag;
  ASSERT_EQ(Load(list, Stream(file)), 0);

  // A replaced element leaves its old place and goes to the end in stream order. Moved is taken
  // out and appended, Locked is skipped, then Shown is taken out and appended, which leaves Locked
  // and Kept in front.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Locked", "Kept", "Moved", "Shown"}));
  EXPECT_EQ(list.GetStringEx("Locked"), "old");
  EXPECT_EQ(list.GetStringEx("Kept"), "old");
  EXPECT_EQ(list.GetStringEx("Moved"), "new");
  EXPECT_EQ(list.GetStringEx("Shown"), "new");
  // The streamed flags are joined with the basic flag the list's own element had, so loading does
  // not lose that mark.
  EXPECT_EQ(list.Find("Shown")->m_Flags, CPropertyElement::flagHasTag | CPropertyElement::flagBasic);

  // The same name twice in one stream: the later one wins.
  std::vector<uint8_t> twice = Stream(file);
  CPropertyList second;
  second.SetString("Moved", "later");
  std::vector<uint8_t> tail = Stream(second);
  twice[7] = 4;  // count 3 -> 4, L grows by the appended element
  // Only the two low bytes of L are patched, which is enough for lengths this small. The three
  // elements take 39 + 40 + 39 bytes, so L = 4 + 118 = 122; the appended one adds 49 - 8 = 41,
  // giving 163.
  uint32_t length = (uint32_t{twice[2]} << 8 | twice[3]) + static_cast<uint32_t>(tail.size() - 8);
  twice[2] = static_cast<uint8_t>(length >> 8);
  twice[3] = static_cast<uint8_t>(length);
  // The first 8 bytes of the second stream are its own length and count, so just the element
  // behind them is appended.
  twice.insert(twice.end(), tail.begin() + 8, tail.end());
  CPropertyList fresh;
  ASSERT_EQ(Load(fresh, twice), 0);
  // The first Moved gives up its place to the later one, which stands last, behind Locked and
  // Shown.
  EXPECT_EQ(Names(fresh), (std::vector<std::string>{"Locked", "Shown", "Moved"}));
  EXPECT_EQ(fresh.GetStringEx("Moved"), "later");
}

// Tries each shorter prefix of a valid stream, from no bytes up to one byte short. Each must be
// refused with nothing applied, so a load may change the list only after the whole stream has been
// read.
TEST(PropertyStream, CutStreamLeavesTheListAsItWas) {
  CPropertyList source;
  FillEveryType(source);
  std::vector<uint8_t> bytes = Stream(source);

  CPropertyList list;
  list.SetString("Existing", "keep me");
  // FillEveryType also has an element called Text. A load that applied elements as it read them
  // would replace this value at a late cut, and the comparison would show it.
  list.SetString("Text", "mine");
  const std::vector<uint8_t> before = Stream(list);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_EQ(Load(list, part), CPropertyList::kStreamError) << "cut at " << cut;
    ASSERT_EQ(Stream(list), before) << "cut at " << cut;
  }
}

// Forges headers whose counts or lengths promise far more data than follows. The loader has to
// refuse them before it reserves memory or computes an offset from them.
TEST(PropertyStream, AbsurdCountsLengthsAndNestingAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b;
    AppendU32(b, 8);
    AppendU32(b, 0xFFFFFFFF);  // four billion elements in no bytes
    cases.push_back({"element count", b});
  }
  {
    std::vector<uint8_t> b;
    // L fits the bytes exactly: count 4, type 4, flags 4, value 8, name length 4 and 16 letters
    // make 40. The name length is therefore the one wrong figure.
    AppendU32(b, 40);
    AppendU32(b, 1);
    AppendU32(b, 1);
    AppendU32(b, 0);
    b.insert(b.end(), 8, 0);
    // Added to the 16 bytes that follow, this length gives 0x100000000, which wraps to 0 in 32
    // bits. A bounds check built on such a sum would let it pass.
    AppendU32(b, 0xFFFFFFF0);  // name length
    b.insert(b.end(), 16, 'x');
    cases.push_back({"name length", b});
  }
  {
    std::vector<uint8_t> b;
    AppendU32(b, 40);
    AppendU32(b, 1);
    AppendU32(b, 6);
    AppendU32(b, 0);
    b.insert(b.end(), 8, 0);
    // Zero lengths for name, text and format, which stand before the float count.
    for (int i = 0; i < 3; ++i) AppendU32(b, 0);
    // At 4 bytes per float this asks for 0x100000000 bytes, again 0 in 32-bit arithmetic, so the
    // count has to be compared with the bytes left without multiplying in 32 bits.
    AppendU32(b, 0x40000000);  // float count
    cases.push_back({"float count", b});
  }
  for (const Case& c : cases) {
    CPropertyList list;
    EXPECT_EQ(Load(list, c.bytes), CPropertyList::kStreamError) << c.what;
    EXPECT_EQ(list.GetCount(), 0) << c.what;
  }

  // Child lists nested to the limit load; one level more is a corrupt
  // stream, not a stack overflow.
  auto nested = [](int levels) {
    CPropertyList top;
    CPropertyList* list = &top;
    // Each step creates an empty child list and goes down into it, so the leaf ends up below
    // exactly the given number of child lists.
    for (int i = 0; i < levels; ++i) list = list->SetChildList("C", nullptr)->GetChildList();
    list->SetString("Leaf", "deep");
    return Stream(top);
  };
  CPropertyList deep;
  EXPECT_EQ(Load(deep, nested(CPropertyList::kMaxStreamDepth)), 0);
  CPropertyList tooDeep;
  EXPECT_EQ(Load(tooDeep, nested(CPropertyList::kMaxStreamDepth + 1)), CPropertyList::kStreamError);
  EXPECT_EQ(tooDeep.GetCount(), 0);
}

TEST(PropertyStream, ManyElementsGivenTwiceLoadOnceEach) {
  // Every name twice: the later element replaces the earlier in place, and a
  // read-only element of the list stays. How the load grows with the stream
  // (linear, not a search of the list per element) is measured by
  // bench/PropertiesBench.cpp against its baseline.
  auto load = [](int size) {
    const auto count = static_cast<uint32_t>(size);
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store, 4096);
      // The length word is left at 0 and the load below still succeeds: a length that does not
      // match the contents is no error by itself.
      WriteUInt32BE(ar, 0);
      WriteUInt32BE(ar, 2 * count);
      for (uint32_t i = 0; i < 2 * count; ++i) {
        // With a count of 10, N7 is written at i = 7 and again at i = 17. The value is i, so the
        // two can be told apart.
        std::string name = "N" + std::to_string(i % count);
        WriteUInt32BE(ar, CPropertyElement::typeDouble);
        WriteUInt32BE(ar, 0);
        WriteDoubleBE(ar, i);
        // The strings follow in the order name, text, format, each behind its length.
        for (const std::string& s : {name, std::string(), std::string("%lg")}) {
          WriteUInt32BE(ar, static_cast<uint32_t>(s.size()));
          WriteStringBytes(ar, s);
        }
      }
      ar.Close();
    }
    CPropertyList list;
    list.SetString("N5", "locked")->m_Flags = CPropertyElement::flagReadOnly;
    // ASSERT_EQ leaves only the lambda, which therefore has to return nothing; the next size still
    // runs.
    ASSERT_EQ(Load(list, file.GetBytes()), 0);
    // N5 is in the list beforehand and both streamed copies of it are refused, so the other names
    // plus this one make up the full size.
    EXPECT_EQ(list.GetCount(), size);
    EXPECT_EQ(list.GetStringEx("N5"), "locked");
    // The second N7 wins: for size 10 that is 10 + 7 = 17.
    EXPECT_EQ(list.GetDouble("N7"), count + 7.0);
    // The locked N5 keeps index 0, so the first streamed name comes right after it.
    EXPECT_EQ(list.GetElement(1)->m_Name, "N0");
  };
  for (int size : {10, 10000}) {
    SCOPED_TRACE(size);
    load(size);
  }
}

TEST(PropertyListFile, SaveAndLoadBinary) {
  TempDir dir;
  const std::string path = dir.File("settings.bin");
  CPropertyList list;
  FillEveryType(list);
  ASSERT_EQ(list.SaveBinary(path), 0);
  // The file holds the stream as it is, with no header or trailer of its own.
  EXPECT_EQ(travo::test::ReadBytes(path), Stream(list));

  CPropertyList read;
  read.SetString("Other", "stays");
  ASSERT_EQ(read.LoadBinary(path), 0);
  // Loading merges, so the element that was there before comes on top of those from the file.
  EXPECT_EQ(read.GetCount(), list.GetCount() + 1);
  EXPECT_EQ(read.GetStringEx("Other"), "stays");

  EXPECT_EQ(read.LoadBinary(dir.File("missing.bin")), CPropertyList::kFileError);

  // A file cut short does not cost the list what it held.
  std::vector<uint8_t> bytes = travo::test::ReadBytes(path);
  bytes.resize(bytes.size() - 3);
  travo::test::WriteBytes(dir.File("cut.bin"), bytes);
  CPropertyList kept;
  kept.SetString("Mine", "1");
  // The file opens but its contents end early, so the status is the stream's and not kFileError as
  // for the file that does not exist.
  EXPECT_EQ(kept.LoadBinary(dir.File("cut.bin")), CPropertyList::kStreamError);
  EXPECT_EQ(Names(kept), std::vector<std::string>{"Mine"});
}

// A file whose bytes the system cannot read (a failing disk; here this
// process's memory file, whose first read gives EIO) is a file that cannot
// be opened, never a damaged stream: both readers answer 79, the list keeps
// what it held, and the settings reader says why in the system's words.
TEST(PropertyListFile, AFileThatCannotBeReadIsNoDamage) {
  CPropertyList list;
  list.SetString("Mine", "1");
  EXPECT_EQ(list.LoadBinary("/proc/self/mem"), CPropertyList::kFileError);
  std::string damage = "before";
  EXPECT_EQ(list.LoadBinaryKeepingWhatReads("/proc/self/mem", damage), CPropertyList::kFileError);
  EXPECT_EQ(damage, "Could Not Open File: /proc/self/mem could not be read (Input/output error)");
  EXPECT_EQ(Names(list), std::vector<std::string>{"Mine"});
  // A missing file says nothing: it is no error of the disk.
  EXPECT_EQ(list.LoadBinaryKeepingWhatReads("/nonexistent/settings.cfg", damage), CPropertyList::kFileError);
  // The text left by the call before is cleared, so a caller may reuse one string for several
  // loads.
  EXPECT_EQ(damage, "");
}

TEST(PropertyListFile, FailedSaveIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  // A folder where the file should go: the rename over it fails.
  std::filesystem::create_directory(dir.Path() / "taken");
  std::filesystem::path inside = dir.Path() / "taken" / "old.txt";
  travo::test::WriteText(inside.string(), "old");
  CPropertyList list;
  list.SetString("A", "b");
  EXPECT_EQ(list.SaveBinary(dir.File("taken")), CPropertyList::kFileError);
  // Here the parent folder does not exist, so not even a new file can be started, unlike the case
  // above where the last step fails.
  EXPECT_EQ(list.SaveBinary(dir.File("no/such/folder/x.bin")), CPropertyList::kFileError);
  EXPECT_EQ(travo::test::ReadText(inside.string()), "old");
  // Nothing but the folder is left behind.
  int entries = 0;
  // The iterator does not go into subfolders, so old.txt is not counted; a leftover temporary file
  // would raise the count to 2.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// --- Setters and getters -----------------------------------------------------

TEST(PropertyList, SettersFindOrAppendByExactNameAndStartAfresh) {
  CPropertyList list;
  // An empty name is refused with nullptr and adds nothing. Code that chains on a setter's result
  // relies on the name not being empty.
  EXPECT_EQ(list.SetString("", "x"), nullptr);
  EXPECT_EQ(list.SetDouble("", 1), nullptr);
  EXPECT_EQ(list.SetChoice("", 1), nullptr);
  EXPECT_EQ(list.GetCount(), 0);

  CPropertyElement* e = list.SetDouble("Gain", 2);
  e->m_Flags |= CPropertyElement::flagReadOnly;
  e->SetTag(9);
  e->m_Format = "%.1f";
  // Names are compared with regard to case, so this adds a second element and leaves Gain alone.
  list.SetString("gain", "other case");
  EXPECT_EQ(list.GetCount(), 2);
  // The same element object is reused, so pointers to it stay good. The setter does not heed the
  // read-only flag; it resets flags, tag and format along with the type.
  EXPECT_EQ(list.SetString("Gain", "text"), e);
  EXPECT_EQ(e->m_Type, CPropertyElement::typeString);
  EXPECT_EQ(e->m_Flags, 0u);
  EXPECT_EQ(e->GetTag(), 0u);
  EXPECT_EQ(e->m_Format, "%lg");
  EXPECT_EQ(list.GetCount(), 2);

  // Without choices only the value changes: a new element stays of type 0.
  CPropertyElement* choice = list.SetChoice("Pick", 3);
  EXPECT_EQ(choice->m_Type, CPropertyElement::typeEmpty);
  EXPECT_EQ(choice->m_Value, 3.0);
  list.SetChoice("Mode", 0, "A|B");
  // Type and choice texts stay as they were, so code can change the selection without knowing the
  // choices.
  list.SetChoice("Mode", 1);
  EXPECT_EQ(list.Find("Mode")->m_Type, CPropertyElement::typeChoice);
  EXPECT_EQ(list.Find("Mode")->m_Format, "A|B");
  EXPECT_EQ(list.GetInt("Mode"), 1);
}

// The default of -7 shows which types count as having a number. An existing word gives 0 and not
// the default, while bytes and unknown names give the default.
TEST(PropertyList, GettersByType) {
  CPropertyList list;
  list.SetDouble("Pos", 2.9);
  list.SetDouble("Neg", -2.9);
  list.SetDouble("NaN", std::nan(""));
  list.SetDouble("Big", 1e12);
  list.SetString("NumText", "12.5 nm");
  list.SetString("Word", "abc");
  list.SetValueWithUnit("Power", 3.5, "3.5 mW");
  list.SetBytes("Raw", "\x01\x02\x03", 3);
  list.SetChoice("Mode", 2, "a|b|c");

  struct Case {
    const char* name;
    double asDouble;
    int asInt;
  };
  const Case cases[] = {
      {"Pos", 2.9, 2},  {"Neg", -2.9, -2}, {"NumText", 12.5, 12}, {"Word", 0.0, 0},       {"Power", 3.5, 3},
      {"Mode", 2.0, 2}, {"Raw", -7.0, -7}, {"Missing", -7.0, -7}, {"Big", 1e12, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.GetDouble(c.name, -7.0), c.asDouble) << c.name;
    // Conversion to int cuts toward zero, so -2.9 gives -2 and not -3, and a value beyond the
    // range of int is held at INT_MAX.
    EXPECT_EQ(list.GetInt(c.name, -7), c.asInt) << c.name;
  }
  // NaN has no int value, so the default is returned even though the element exists.
  EXPECT_EQ(list.GetInt("NaN", 5), 5);

  std::string text = "untouched";
  EXPECT_TRUE(list.GetString("Pos", text));
  EXPECT_EQ(text, "");  // a number's text, not the formatted number
  EXPECT_FALSE(list.GetString("Missing", text));
  // On failure the output is still written, with the default or with an empty string when none is
  // given.
  EXPECT_EQ(text, "");
  EXPECT_TRUE(list.GetString("Missing", text, "dflt"));
  EXPECT_EQ(text, "dflt");
  EXPECT_EQ(list.GetStringEx("Power"), "3.5 mW");

  double raw = 0;
  EXPECT_TRUE(list.GetDoubleRaw("Power", raw));
  EXPECT_EQ(raw, 3.5);
  EXPECT_FALSE(list.GetDoubleRaw("Missing", raw));

  char buffer[8] = {};
  // The result is the number of bytes copied, limited by the buffer: 2 of the 3 here, then 3 with
  // room for 8. An unknown name gives -1, which differs from an empty value.
  EXPECT_EQ(list.GetBytesToBuffer("Raw", buffer, 2), 2);
  EXPECT_EQ(std::memcmp(buffer, "\x01\x02", 2), 0);
  EXPECT_EQ(list.GetBytesToBuffer("Raw", buffer, 8), 3);
  EXPECT_EQ(list.GetBytesToBuffer("Missing", buffer, 8), -1);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(list.GetBytes("Raw", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

  CFloatArray floats;
  floats.Add(1.0f);
  EXPECT_FALSE(list.GetFloatArray("Missing", floats));
  // The array held one float before the call; a failed lookup empties it, so no old data can pass
  // for a result.
  EXPECT_EQ(floats.GetSize(), 0);
}

TEST(PropertyList, HiddenStrings) {
  CPropertyList list;
  // The letter U has the code 0x55, so XOR with 0x55 turns it into a zero byte. The stored text
  // must keep its full length of 3 all the same.
  list.SetHiddenString("Password", "UnU");
  std::string stored = list.GetStringEx("Password");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], '\0');
  EXPECT_EQ(stored[1], static_cast<char>('n' ^ 0x55));
  EXPECT_EQ(list.GetHiddenString("Password"), "UnU");

  std::string again = "plain";
  CPropertyList::ScrambleString(again);
  CPropertyList::UnscrambleString(again);
  EXPECT_EQ(again, "plain");
  // A default given in plain text comes back scrambled.
  std::string scrambledDefault = "d";
  CPropertyList::ScrambleString(scrambledDefault);
  // GetHiddenString also runs the default through the unscrambling step, so a caller who wants
  // plain text back has to pass the default scrambled.
  EXPECT_EQ(list.GetHiddenString("Missing", "d"), scrambledDefault);
}

TEST(PropertyList, CopyMergeRemoveAndDescriptions) {
  CPropertyList source;
  FillEveryType(source);
  source.Find("Text")->m_Flags = CPropertyElement::flagReadOnly;
  source.SetDescription("Text", "shown as tooltip");
  source.SetDescription("NoElement", "a description alone");

  CPropertyList copy;
  copy.SetString("Gone", "x");
  copy.CopyFrom(source);
  // Gone has disappeared: CopyFrom replaces the contents, where Merge further down keeps elements
  // the source does not have.
  EXPECT_EQ(Names(copy), Names(source));
  EXPECT_EQ(copy.Find("Text")->m_Flags, 0u);  // flags are not copied
  EXPECT_EQ(copy.GetDescription("NoElement"), "a description alone");
  EXPECT_EQ(copy.GetDescription("Missing"), "");
  // The child list is a copy of its own.
  source.Find("Child")->GetChildList()->SetString("Inner", "changed");
  EXPECT_EQ(copy.Find("Child")->GetChildList()->GetStringEx("Inner"), "x");

  // Merging or copying a list into itself, or setting an element from the
  // same list, keeps every value.
  const std::vector<uint8_t> before = Stream(copy);
  copy.Merge(copy);
  copy.CopyFrom(copy);
  copy.SetElement(*copy.Find("Power"));
  // These calls read from the list they write to. Clearing the target or overwriting the element
  // before reading the source would lose the values.
  EXPECT_EQ(Stream(copy), before);

  CPropertyList target;
  target.SetString("Power", "replaced");
  target.SetString("Own", "kept");
  target.Merge(source);
  EXPECT_EQ(target.GetDouble("Power"), 3.5);
  EXPECT_EQ(target.GetStringEx("Own"), "kept");

  EXPECT_EQ(target.Remove("Own"), 1);
  EXPECT_EQ(target.Remove("Own"), -1);
  // An index past the end is ignored.
  target.RemoveAt(100);
  target.RemoveAll();
  EXPECT_EQ(target.GetCount(), 0);
  copy.RemoveAll();
  // Descriptions live apart from the elements, and RemoveAll drops them too.
  EXPECT_EQ(copy.GetDescription("NoElement"), "");
}

// --- Element text forms and editing ------------------------------------------

TEST(PropertyElement, FormatValue) {
  CPropertyList list;
  list.SetChoice("High", 7, "a|b|c");
  list.SetChoice("Low", -3, "a|b|c");
  list.SetChoice("None", 1, "");
  list.SetDouble("Wavelength", 1550);
  list.SetDouble("Fixed", 2)->m_Format = "%.2f";
  // The format is a plain field that can hold anything. One that does not suit a single double is
  // passed over for the default, so the text is 2.
  list.SetDouble("Hostile", 2)->m_Format = "%s%n";
  list.SetValueWithUnit("Power", 1, "1 mW");
  list.SetBytes("Raw", "xy", 2);
  list.FindOrAdd("Empty");
  CFloatArray floats;
  floats.Add(1.0f);
  floats.Add(2.5f);
  list.SetFloatArray("Trace", floats);

  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"High", "c"},    {"Low", "a"},      {"None", ""}, {"Wavelength", "1550"}, {"Fixed", "2.00"},
      {"Hostile", "2"}, {"Power", "1 mW"}, {"Raw", ""},  {"Empty", ""},          {"Trace", "1;2.5;"},
  };
  // FormatValue also corrects a choice index as it goes: 7 with three choices becomes 2, -3
  // becomes 0, and with no choices the index becomes -1 and the text is empty.
  for (const Case& c : cases) EXPECT_EQ(list.Find(c.name)->FormatValue(), c.text) << c.name;
  // The clamped index is stored back.
  EXPECT_EQ(list.GetInt("High"), 2);
  EXPECT_EQ(list.GetInt("Low"), 0);
  EXPECT_EQ(list.GetInt("None"), -1);

  auto child = std::make_unique<CPropertyList>();
  child->SetString("A", "1");
  list.SetChildList("Child", std::move(child));
  // A child list prints as a block between two lines of 51 dashes, with names set flush right in
  // 30 columns: 29 blanks and the A.
  const std::string dashes(51, '-');
  EXPECT_EQ(list.Find("Child")->FormatValue(),
            "\r\n" + dashes + "\r\n" + std::string(29, ' ') + "A : 1\r\n" + dashes + "\r\n");
}

TEST(PropertyElement, SetValueFromText) {
  CPropertyList list;
  list.SetString("Text", "a");
  list.SetDouble("Number", 1);
  list.SetChoice("Mode", 0, "Slow|Fast");
  list.SetValueWithUnit("Power", 1, "1 mW");
  list.SetDouble("Locked", 1)->m_Flags = CPropertyElement::flagReadOnly;

  struct Case {
    const char* name;
    const char* text;
    int status;
    double value;
  };
  const Case cases[] = {
      {"Number", "2.5", 0, 2.5}, {"Number", "junk", 17, 2.5}, {"Number", "inf", 17, 2.5}, {"Mode", "fAST", 0, 1},
      {"Mode", "Medium", 17, 1}, {"Power", "2", 17, 1},       {"Locked", "5", 55, 1},
  };
  // The rows build on each other. The first sets Number to 2.5, and the refused texts after it
  // must leave that value; Mode likewise stays at 1 after an unknown choice.
  for (const Case& c : cases) {
    CPropertyElement* e = list.Find(c.name);
    EXPECT_EQ(e->SetValueFromText(c.text), c.status) << c.name << " " << c.text;
    EXPECT_EQ(e->m_Value, c.value) << c.name << " " << c.text;
  }
  EXPECT_EQ(list.Find("Text")->SetValueFromText("b"), 0);
  EXPECT_EQ(list.GetStringEx("Text"), "b");
}

// Answers are queued first and used up in order, one for each form shown, so the order of the
// EditValue calls has to match that of the pushes.
TEST(PropertyElement, EditValueGoesThroughTheInputForm) {
  travo::ScriptedPromptHost host;
  travo::ScopedPromptHost scope(host);
  CPropertyList list;
  CPropertyElement* text = list.SetString("Operator", "Ann");
  CPropertyElement* number = list.SetDouble("Length", 1.5);
  number->m_Format = "%.2f";
  CPropertyElement* choice = list.SetChoice("Mode", 1, "Slow|Fast|Off");
  CPropertyElement* power = list.SetValueWithUnit("Power", 1, "1 mW");

  travo::InputFormAnswer answer;
  answer.fields[0] = "Bob";
  host.PushFormAnswer(answer);
  answer.fields[0] = "2.25";
  host.PushFormAnswer(answer);
  travo::InputFormAnswer pick;
  pick.choices[0] = 2;
  host.PushFormAnswer(pick);
  travo::InputFormAnswer cancel;
  cancel.result = travo::IDCANCEL;
  cancel.fields[0] = "ignored";
  host.PushFormAnswer(cancel);

  EXPECT_EQ(text->EditValue(), travo::IDOK);
  EXPECT_EQ(number->EditValue(), travo::IDOK);
  EXPECT_EQ(choice->EditValue(), travo::IDOK);
  EXPECT_EQ(text->EditValue(), travo::IDCANCEL);
  // Its answer is IDCANCEL without any form, which is why five calls leave four requests below.
  EXPECT_EQ(power->EditValue(), travo::IDCANCEL);  // not editable: no form

  // The cancelled second edit carried a text of its own, which must not reach the element.
  EXPECT_EQ(text->m_Text, "Bob");
  EXPECT_EQ(number->m_Value, 2.25);
  EXPECT_EQ(choice->m_Value, 2.0);

  std::vector<travo::PromptRecord> asked = host.Requests();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].form.fields[0].label, "Operator");
  EXPECT_EQ(asked[0].form.fields[0].text, "Ann");
  EXPECT_FALSE(asked[0].form.fields[0].remembered);
  // The form shows the number through the element's format, so 1.5 appears as 1.50.
  EXPECT_EQ(asked[1].form.fields[0].text, "1.50");
  // A choice uses the form's choice row and leaves the text field without a label.
  EXPECT_EQ(asked[2].form.fields[0].label, "");
  EXPECT_EQ(asked[2].form.choices[0].label, "Mode");
  EXPECT_EQ(asked[2].form.choices[0].items, "Slow|Fast|Off");
  EXPECT_EQ(asked[2].form.choices[0].selection, 1);
}
