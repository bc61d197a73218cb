/*
 * Checks the two text exports of the property list: the XML settings file and the listing from
 * Dump, along with the statements ExportMatlab builds for a numeric engine. The XML tests write
 * into a temporary folder, load the result into a second list and compare; some also fix the exact
 * text or hand the file to other XML readers. The MATLAB tests install RecordingEngine for the
 * length of a scope, so that the script can be compared as text and the engine's busy state
 * watched. An export has to open the engine, send one script and release it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "NumericEngine.h"
#include "PropertyList.h"
#include "TestSupport.h"

using travo::test::ReadText;
using travo::test::TempDir;
using travo::test::WriteText;

namespace {

std::vector<std::string> Names(const CPropertyList& list) {
  std::vector<std::string> names;
  list.GetNames(names);
  return names;
}

// The result is 0 only when the command itself succeeds; running out of time also gives a nonzero
// result and so fails the check.
int RunTool(const std::string& command) {
  // External tools get a bounded time; their output goes to the test log.
  return std::system(("timeout 60 " + command).c_str());
}

// Records what the export asks of the engine.
class RecordingEngine : public travo::UnavailableNumericEngine {
 public:
  int EnsureOpen() override {
    ++ensureCalls;
    // A refused call changes nothing but the counter, so a caller who gets 0 holds nothing and
    // must not call MarkClosed.
    if (busy || !available) return 0;
    busy = true;
    return 1;
  }
  void MarkClosed() override {
    ++markCalls;
    busy = false;
  }
  // Keeps the script and reports success without running it.
  int EvalString(const std::string& command) override {
    scripts.push_back(command);
    return 1;
  }

  bool available = true;
  bool busy = false;
  int ensureCalls = 0;
  int markCalls = 0;
  std::vector<std::string> scripts;
};

}  // namespace

// --- Properties files ----------------------------------------------------------

TEST(PropertyXml, SavedTextIsExactlyTheDocumentedForm) {
  TempDir dir;
  CPropertyList list;
  list.SetString("Title", "a<b&c>\"d\"");
  list.SetDouble("Wavelength", 1550);
  // Doubles are written in short form, so 0.1 stays 0.1 and does not turn into a long row of
  // digits.
  list.SetDouble("Ratio", 0.1);
  list.SetValueWithUnit("Power", 1, "1 mW");  // only strings and doubles are written
  list.SetChoice("Mode", 1, "a|b");
  list.SetString("Quote\"Name", "x");
  ASSERT_EQ(list.SaveXml(dir.File("s.cfg")), 0);
  EXPECT_EQ(ReadText(dir.File("s.cfg")),
            "<?xml version=\"1.0\" ?>\n"
            "<Properties>\n"
            "<Value Name=\"Title\" Type=\"string\">a&lt;b&amp;c&gt;\"d\"</Value>\n"
            "<Value Name=\"Wavelength\" Type=\"double\">1550</Value>\n"
            "<Value Name=\"Ratio\" Type=\"double\">0.1</Value>\n"
            "<Value Name=\"Quote&quot;Name\" Type=\"string\">x</Value>\n"
            "</Properties>\n");

  ASSERT_EQ(list.SaveXml(dir.File("r.cfg"), "ReportSettings"), 0);
  CPropertyList read;
  // The root element's name has to match the one asked for. Without a second argument Properties
  // is expected, so this file is refused and the list stays empty for the next load.
  EXPECT_EQ(read.LoadXml(dir.File("r.cfg")), 1);
  EXPECT_EQ(read.LoadXml(dir.File("r.cfg"), "ReportSettings"), 0);
  // Six elements were set; Power and Mode are of types the file does not carry, which leaves 4.
  EXPECT_EQ(read.GetCount(), 4);
}

// Strings must come back byte for byte even where XML would change or forbid them: line ends,
// outer blanks, control characters and bytes that are not UTF-8.
TEST(PropertyXml, StringsAndDoublesRoundTripOtherTypesAreDropped) {
  TempDir dir;
  const std::string path = dir.File("travo_settings.cfg");
  CPropertyList list;
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"Plain", "hello"},
      {"Markup", "<a href=\"x\">&amp;</a>"},
      {"Lines", "one\r\ntwo\nthree\rfour"},
      {"Blanks", "  padded\t "},
      {"Unicode", "1550 nm \xC2\xB5m \xE2\x82\xAC"},
      {"Empty", ""},
      {"Name with \"quote\"\tand tab", "v"},
      {"Control\x01Name", "v"},
      {"NotUtf8", "caf\xE9"},
  };
  for (const auto& [name, text] : texts) list.SetString(name, text);
  // Scrambled hidden strings: zero bytes from "U", control characters from
  // capitals, invalid UTF-8 from multi-byte characters.
  const std::vector<std::string> secrets = {"USER", "Pass Word 1", "\xC3\xA9t\xC3\xA9", "lower"};
  for (size_t i = 0; i < secrets.size(); ++i) list.SetHiddenString("Secret" + std::to_string(i), secrets[i]);
  list.SetDouble("Int", 42);
  // This has 15 significant digits. The six of a plain %lg would turn it into -0.000123457 and
  // fail the comparison below.
  list.SetDouble("Fraction", -0.000123456789012345);
  list.SetDouble("Huge", 1.5e300);
  list.SetValueWithUnit("Unit", 1, "1 mW");
  list.SetChoice("Choice", 1, "a|b");
  list.SetFloatArray("Floats", CFloatArray());
  list.SetChildList("Child", nullptr);
  ASSERT_EQ(list.SaveXml(path), 0);

  CPropertyList read;
  ASSERT_EQ(read.LoadXml(path), 0);
  // The default differs from every text in the table, so a lost element is not mistaken for the
  // one that is really empty.
  for (const auto& [name, text] : texts) EXPECT_EQ(read.GetStringEx(name, "<missing>"), text) << name;
  for (size_t i = 0; i < secrets.size(); ++i)
    EXPECT_EQ(read.GetHiddenString("Secret" + std::to_string(i)), secrets[i]) << secrets[i];
  EXPECT_EQ(read.GetDouble("Int"), 42.0);
  EXPECT_EQ(read.GetDouble("Fraction"), -0.000123456789012345);
  EXPECT_EQ(read.GetDouble("Huge"), 1.5e300);
  for (const char* dropped : {"Unit", "Choice", "Floats", "Child"}) EXPECT_EQ(read.Find(dropped), nullptr) << dropped;
  // 9 texts, 4 hidden strings and 3 doubles make 16.
  EXPECT_EQ(read.GetCount(), static_cast<int>(texts.size() + secrets.size() + 3));

  // Any XML reader takes the file.
  EXPECT_EQ(RunTool("xmllint --noout '" + path + "'"), 0);
  // Asks an independent parser for the root name, the number of values and the first one, so the
  // file does not merely agree with the list's own reader.
  EXPECT_EQ(
      RunTool("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as ET; r = ET.parse(sys.argv[1]).getroot(); "
              "assert r.tag == 'Properties'; v = r.findall('Value'); assert len(v) == " +
              std::to_string(read.GetCount()) + "; assert v[0].get('Name') == 'Plain' and v[0].text == 'hello'\" '" +
              path + "'"),
      0);
}

// Tolerance of the reader for files not written by SaveXml: tag, attribute and type names in
// another case, comments, CRLF line ends and values that lack an attribute.
TEST(PropertyXml, HandWrittenFileLoads) {
  TempDir dir;
  const std::string path = dir.File("hand.cfg");
  WriteText(path,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!-- written by hand -->\r\n"
            "<Properties>\r\n"
            "  <!-- a comment between values -->\r\n"
            "  <Value Name=\"Count\" Type=\"DOUBLE\">42</Value>\r\n"
            "  <value name=\"Lower\" type=\"double\">1.5e3</value>\r\n"
            "  <Value Name=\"AsInt\" Type=\"int\">7</Value>\r\n"
            "  <Value Name=\"NoType\">plain</Value>\r\n"
            "  <Value Name=\"BadNumber\" Type=\"double\">n/a</Value>\r\n"
            "  <Value Type=\"string\">no name, ignored</Value>\r\n"
            "  <Other Name=\"Other\" Type=\"string\">ignored</Other>\r\n"
            "  <Value Name=\"Mixed\" Type=\"string\">a<b>bold</b><![CDATA[<c>]]></Value>\r\n"
            "  <Value Name=\"Hex\" Type=\"string\" Encoding=\"hex\">41 42\r\n00</Value>\r\n"
            "  <Value Name=\"Count\" Type=\"string\">again</Value>\r\n"
            "</Properties>\r\n");
  CPropertyList list;
  list.SetString("Before", "replaced by the file");
  ASSERT_EQ(list.LoadXml(path), 0);
  // Before is gone, because LoadXml replaces the contents while LoadBinary merges. The value
  // without a name and the Other element are skipped, and the repeated Count keeps its first
  // place.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Count", "Lower", "AsInt", "NoType", "BadNumber", "Mixed", "Hex"}));
  EXPECT_EQ(list.GetStringEx("Count"), "again");
  EXPECT_EQ(list.GetDouble("Lower"), 1500.0);
  // A type other than double is read as a string, so 7 stays text.
  EXPECT_EQ(list.Find("AsInt")->m_Type, CPropertyElement::typeString);
  EXPECT_EQ(list.GetStringEx("AsInt"), "7");
  EXPECT_EQ(list.GetStringEx("NoType"), "plain");
  // A number that cannot be read does not fail the file; the element is created with the value 0.
  EXPECT_EQ(list.Find("BadNumber")->m_Value, 0.0);
  // The text is gathered from all levels below the value: a, then bold from the inner element,
  // then the CDATA part.
  EXPECT_EQ(list.GetStringEx("Mixed"), "abold<c>");
  // Blanks and line breaks between hex pairs are skipped: 41 is A, 42 is B, and 00 is a real zero
  // byte that counts in the length.
  EXPECT_EQ(list.GetStringEx("Hex"), std::string("AB\0", 3));
  EXPECT_EQ(list.Find("Lower")->m_Flags, 0u);
  EXPECT_EQ(list.Find("Lower")->m_Format, "%lg");
}

TEST(PropertyXml, ManyValuesGivenTwiceLoadOnceEach) {
  // Every name twice: the later value replaces the earlier in place. How the
  // load grows with the file (linear, not a search of the list per value)
  // is measured by bench/PropertiesBench.cpp against its baseline.
  TempDir dir;
  const std::string path = dir.File("big.cfg");
  auto load = [&](int count) {
    std::string xml = "<Properties>\n";
    // The value is the running index, so for a count of 10 the name N7 first gets 7 and then 17,
    // the figure checked below.
    for (int i = 0; i < 2 * count; ++i)
      xml += "<Value Name=\"N" + std::to_string(i % count) + "\" Type=\"double\">" + std::to_string(i) + "</Value>\n";
    WriteText(path, xml + "</Properties>\n");
    CPropertyList list;
    ASSERT_EQ(list.LoadXml(path), 0);
    EXPECT_EQ(list.GetCount(), count);
    EXPECT_EQ(list.GetDouble("N7"), count + 7.0);
  };
  for (int count : {10, 10000}) {
    SCOPED_TRACE(count);
    load(count);
  }
}

// Each file fails for a different reason: no content, a tag that is not closed, a foreign root, or
// bytes that are no XML. The list must not be emptied until the file has proved readable.
TEST(PropertyXml, FilesThatDoNotLoadLeaveTheListAlone) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.cfg", ""},
      {"malformed.cfg", "<Properties><Value Name=\"A\">x</Properties>"},
      {"otherroot.cfg",
       "<?xml version=\"1.0\" ?>\n<Settings>\n<Value Name=\"A\" Type=\"string\">x</Value>\n</Settings>\n"},
      {"binary.cfg", std::string("\x00\x01\x02\xFF", 4)},
  };
  for (const auto& [name, text] : files) {
    WriteText(dir.File(name), text);
    CPropertyList list;
    list.SetString("Kept", "yes");
    EXPECT_EQ(list.LoadXml(dir.File(name)), 1) << name;
    EXPECT_EQ(Names(list), std::vector<std::string>{"Kept"}) << name;
  }
  CPropertyList list;
  EXPECT_EQ(list.LoadXml(dir.File("missing.cfg")), 1);
  // A folder can be named where a file is expected; that too is status 1.
  EXPECT_EQ(list.LoadXml(dir.Path().string()), 1);
}

TEST(PropertyXml, FailedSaveIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("settings.cfg");
  CPropertyList old;
  old.SetString("Version", "old");
  ASSERT_EQ(old.SaveXml(path), 0);
  const std::string before = ReadText(path);

  CPropertyList list;
  list.SetString("Version", "new");
  // Neither failed save goes to the old file's own path, yet each could leave something behind.
  // The text and the entry count below check for that.
  EXPECT_EQ(list.SaveXml(dir.File("missing/settings.cfg")), 1);
  std::filesystem::create_directory(dir.Path() / "folder.cfg");
  EXPECT_EQ(list.SaveXml(dir.File("folder.cfg")), 1);
  EXPECT_EQ(ReadText(path), before);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // the old file and the folder, no temporary file

  // A successful save replaces the file and keeps its permissions.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Saving puts a new file in place of the old one, which would bring default permissions with it,
  // so the old file's have to be carried over.
  ASSERT_EQ(list.SaveXml(path), 0);
  CPropertyList read;
  ASSERT_EQ(read.LoadXml(path), 0);
  EXPECT_EQ(read.GetStringEx("Version"), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// --- Dump ------------------------------------------------------------------------

TEST(PropertyDump, OneLinePerListedElement) {
  // Names stand flush right in 30 columns: Wavelength has 10 letters and gets 20 blanks, Basic has
  // 5 and gets 25. The name of 32 letters is longer than the column and is printed whole.
  CPropertyList list;
  list.SetDouble("Wavelength", 1550);
  list.SetString("Hidden", "x")->m_Flags = CPropertyElement::flagNotListed;
  // The zero byte must show up in the output, so the line cannot be built from C strings.
  list.SetString("Basic", std::string("b\0c", 3))->m_Flags = CPropertyElement::flagBasic;
  list.SetString(std::string(32, 'N'), "long");

  std::string out = "previous";
  // Whatever the string held before is replaced. With a mask of 0 all elements are listed except
  // those flagged as not listed.
  list.Dump(out, 0);
  EXPECT_EQ(out, std::string(20, ' ') + "Wavelength : 1550\r\n" + std::string(25, ' ') +
                     "Basic : " + std::string("b\0c", 3) + "\r\n" + std::string(32, 'N') + " : long\r\n");
  // With a mask, just the elements that carry the flag are listed.
  list.Dump(out, CPropertyElement::flagBasic);
  EXPECT_EQ(out, std::string(25, ' ') + "Basic : " + std::string("b\0c", 3) + "\r\n");
}

// --- MATLAB statements ----------------------------------------------------------

TEST(PropertyMatlab, StatementsAreValidWhateverTheNamesAndTexts) {
  RecordingEngine engine;
  travo::ScopedNumericEngine scope(engine);

  struct Case {
    const char* what;
    void (*fill)(CPropertyList&);
    const char* script;
  };
  const Case cases[] = {
      {"string", [](CPropertyList& l) { l.SetString("Title", "abc"); }, "P=[];P.Title='abc';"},
      {"quote", [](CPropertyList& l) { l.SetString("Comment", "it's"); }, "P=[];P.Comment='it''s';"},
      {"line break", [](CPropertyList& l) { l.SetString("Note", "a\r\nb"); },
       "P=[];P.Note=['a' char(13) char(10) 'b'];"},
      {"numbers",
       [](CPropertyList& l) {
         // Numbers are written with 15 significant digits in exponent form, whatever the element's
         // own format says. For a value with a unit only the number goes out.
         l.SetDouble("D", 1550);
         l.SetValueWithUnit("U", -0.5, "-0.5 dB");
         l.SetChoice("C", 2, "a|b|c");
       },
       "P=[];P.D=1.55000000000000e+03;P.U=-5.00000000000000e-01;P.C=2.00000000000000e+00;"},
      {"floats",
       [](CPropertyList& l) {
         CFloatArray f;
         f.Add(1.0f);
         f.Add(0.25f);
         l.SetFloatArray("F", f);
         l.SetFloatArray("None", CFloatArray());
       },
       "P=[];P.F=[1.00000000000000e+00,2.50000000000000e-01];P.None=[];"},
      {"no statement",
       [](CPropertyList& l) {
         // Empty elements, bytes and child lists have no statement. The script still clears P, so
         // an export with nothing to say leaves an empty variable.
         l.FindOrAdd("Empty");
         l.SetBytes("Raw", "x", 1);
         l.SetChildList("Child", nullptr);
       },
       "P=[];"},
      {"odd names",
       [](CPropertyList& l) {
         l.SetString("Fibre length [m]", "a");
         // A field name cannot begin with a digit, and end on the next line is a reserved word;
         // both get an x in front.
         l.SetString("1st", "b");
         l.SetString("end", "c");
         // Brackets and blanks become underscores, so this name and the first one both turn into
         // Fibre_length__m_. The suffix _2 keeps the later value from overwriting the earlier.
         l.SetString("Fibre length (m)", "d");
         // Each character that is not a letter or digit becomes one underscore, so the quotes,
         // brackets and semicolons stay inside the field name and cannot end the statement.
         l.SetString("x';system('rm -rf /');'", "e");
       },
       "P=[];P.Fibre_length__m_='a';P.x1st='b';P.xend='c';P.Fibre_length__m__2='d';"
       "P.x__system__rm__rf______='e';"},
  };
  for (const Case& c : cases) {
    CPropertyList list;
    c.fill(list);
    engine.scripts.clear();
    EXPECT_EQ(list.ExportMatlab("P", 0), 1) << c.what;
    // All statements go out as one script; several calls would let a failure leave the struct half
    // built.
    ASSERT_EQ(engine.scripts.size(), 1u) << c.what;
    EXPECT_EQ(engine.scripts[0], c.script) << c.what;
    EXPECT_FALSE(engine.busy) << c.what;
  }

  CPropertyList list;
  list.SetString("Title", "abc");
  engine.scripts.clear();
  EXPECT_EQ(list.ExportMatlab("Info", 1), 1);
  // With the append argument set, the leading statement that clears the variable is left out, so
  // existing fields survive.
  EXPECT_EQ(engine.scripts, std::vector<std::string>{"Info.Title='abc';"});
}

TEST(PropertyMatlab, NoEngineOrABusyEngineIsLeftAlone) {
  CPropertyList list;
  list.SetString("Title", "abc");
  EXPECT_EQ(list.ExportMatlab("P", 0), 0);  // nothing installed

  RecordingEngine engine;
  travo::ScopedNumericEngine scope(engine);
  engine.available = false;
  EXPECT_EQ(list.ExportMatlab("P", 0), 0);
  // Opening failed, so there is nothing to release; MarkClosed belongs to a successful EnsureOpen
  // only.
  EXPECT_EQ(engine.markCalls, 0);

  // Another caller holds the engine: the export skips its work and does not
  // give the other caller's engine back.
  engine.available = true;
  ASSERT_EQ(engine.EnsureOpen(), 1);
  EXPECT_EQ(list.ExportMatlab("P", 0), 0);
  EXPECT_TRUE(engine.busy);
  EXPECT_EQ(engine.markCalls, 0);
  EXPECT_TRUE(engine.scripts.empty());
  engine.MarkClosed();

  // Once the other holder has let go, the same call works and releases the engine itself.
  EXPECT_EQ(list.ExportMatlab("P", 0), 1);
  EXPECT_FALSE(engine.busy);
}
