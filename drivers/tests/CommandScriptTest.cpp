// The script interpreter: expressions, patterns, variable expansion, each
// statement, control flow, re-entry and the "Global/" variables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommandScript.h"
#include "ScriptTestSupport.h"

namespace travo::test {
namespace {

class CommandScriptTest : public ScriptFixture {
 protected:
  // Evaluates as a statement of a list owned by the recording driver does.
  double Evaluate(const std::string& expression, const std::string& type = "real") {
    CGPIBStatement statement;
    statement.m_pDriver = &m_bus;
    CPropertyElement out;
    statement.EvaluateExpression(expression, type, out);
    EXPECT_EQ(out.m_Type, CPropertyElement::typeDouble) << expression;
    return out.m_Value;
  }

  std::string Expand(std::string text) {
    CGPIBStatement statement;
    statement.m_pDriver = &m_bus;
    statement.ExpandVariables(text);
    return text;
  }
};

TEST_F(CommandScriptTest, ExpressionsSplitAtTheFirstOperatorOfTheList) {
  m_bus.GetProperties().SetDouble("neg", -3);
  struct Case {
    const char* expression;
    double expected;
  } cases[] = {
      {"2+3*4", 20},  // the loosest operator comes first in the list: (2+3)*4
      {"8-4-2", 6},   // chains group from the right: 8-(4-2)
      {"8/4/2", 4},
      {"2*3+4", 14},
      {"1e-3+1", 1.001},  // a sign after an exponent is no operator
      {"1e+5-3+2", 99995},
      {"-5", -5},
      {"+5-3", 2},
      {"3<=3", 1},
      {"4>=5", 0},
      {"1<2", 1},
      {"2>1", 1},
      {"2==2.0", 1},
      {"2!=2", 0},
      {"abc contains b", 1},
      {"abc contains x", 0},
      {"A12 matches $%%", 1},
      {"A1B matches $%%", 0},
      {"12 bitand 10", 8},
      {"12 bitor 3", 15},
      {"12 bitand 10 == 8", 0},  // 12 bitand (10 == 8)
      {"~0", -1},
      {"5~0", -1},  // the left operand is ignored
      {"0.4&1", 0},
      {"0.5&1", 1},
      {"0|0.6", 1},
      {"0|0.4", 0},
      {"{neg}-1", -4},  // operands are expanded after the split
      {"7", 7},
      {"seven", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Evaluate(c.expression), c.expected) << c.expression;
  EXPECT_DOUBLE_EQ(Evaluate("2.5*2", "int"), 5.0);
  EXPECT_TRUE(std::isinf(Evaluate("1/0")));
}

TEST_F(CommandScriptTest, OtherExpressionTypes) {
  CGPIBStatement statement;
  statement.m_pDriver = &m_bus;
  m_bus.GetProperties().SetString("name", "TL");
  CPropertyElement out;
  statement.EvaluateExpression("{name}+1", "str", out);
  EXPECT_EQ(out.m_Type, CPropertyElement::typeString);
  EXPECT_EQ(out.m_Text, "TL+1");

  CPropertyElement untouched;
  untouched.m_Type = CPropertyElement::typeString;
  untouched.m_Text = "kept";
  statement.EvaluateExpression("1+1", "bin", untouched);
  EXPECT_EQ(untouched.m_Text, "kept");
  EXPECT_EQ(untouched.m_Type, CPropertyElement::typeString);
}

TEST_F(CommandScriptTest, LongOperatorChainsEvaluateWithoutDeepRecursion) {
  std::string chain = "1";
  for (int i = 0; i < 200000; ++i) chain += "+1";
  EXPECT_DOUBLE_EQ(Evaluate(chain), 200001);
  std::string mixed = "0";
  for (int i = 0; i < 50000; ++i) mixed += "*1+1-1<2";
  EXPECT_TRUE(std::isfinite(Evaluate(mixed)));
}

TEST(MatchPattern, FindsTheFirstPosition) {
  struct Case {
    const char* text;
    const char* pattern;
    int expected;
  } cases[] = {
      {"A12", "$%%", 0},
      {"xA12", "$%%", 1},
      {"A1B", "$%%", -1},
      {"ab", "", 0},
      {"a", "ab", -1},
      {"a-b", "?#?", 0},
      {"12a", "#", 2},
      {"abc", "B", -1},
      {"x\xe9"
       "1",
       "$%", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CGPIBStatement::MatchPattern(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}

TEST_F(CommandScriptTest, ExpansionReplacesReferencesOnce) {
  CPropertyList& props = m_bus.GetProperties();
  props.SetDouble("x", 1.5);
  props.SetString("ref", "{x}");
  props.SetChoice("mode", 1, "off|on");
  const std::string name62(62, 'n');
  const std::string name63(63, 'n');
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"x={x};", "x=1.5;"},
      {"{missing}", "0"},
      {"{ref}", "{x}"},  // a value is not expanded again
      {"{" + name62 + "}", "0"},
      {"{" + name63 + "}", "{" + name63 + "}"},
      {"{ {x}", "0"},  // the first "{" pairs with the first "}" after it
      {"{x", "{x"},
      {"{mode}", "on"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(CommandScriptTest, AFormatInAReferenceStaysWithTheVariable) {
  m_bus.GetProperties().SetDouble("x", 1.5);
  EXPECT_EQ(Expand("{x:%.3f}"), "1.500");
  EXPECT_EQ(Expand("{x}"), "1.500");
  // A format reference to a choice must not overwrite its entries.
  m_bus.GetProperties().SetChoice("mode", 1, "off|on");
  EXPECT_EQ(Expand("{mode:%d}"), "on");
  EXPECT_EQ(Expand("{mode}"), "on");
  // Formats from scripts cannot read missing arguments.
  EXPECT_EQ(Expand("{x:%s%n}"), "1.5");
}

TEST_F(CommandScriptTest, ExpansionStopsAtTheLengthLimit) {
  m_bus.GetProperties().SetString("big", std::string(600 * 1024, 'a'));
  std::string text = "{big}{big}!";
  EXPECT_EQ(Expand(text).size(), 600u * 1024 + 6);  // the second reference stays
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("expanded text longer than"), std::string::npos);
}

TEST_F(CommandScriptTest, SetStoresByType) {
  struct Case {
    const char* type;
    const char* value;
    int storedType;
    std::string shown;
  } cases[] = {
      {"int", "12abc", CPropertyElement::typeDouble, "12"},
      {"enum:off|on|auto", "2", CPropertyElement::typeChoice, "auto"},
      {"real", "2.5", CPropertyElement::typeDouble, "2.5"},
      {"real", "junk", CPropertyElement::typeDouble, "0"},
      {"bin", "ab", CPropertyElement::typeBytes, ""},
      {"", "text {x}", CPropertyElement::typeString, "text 0"},
      {"str", "s", CPropertyElement::typeString, "s"},
  };
  for (const Case& c : cases) {
    m_bus.GetProperties().SetDouble("v", 99);  // a different type before
    m_bus.GetProperties().Find("v")->m_Flags = 4;
    Run(std::string("<set target=\"v\" type=\"") + c.type + "\">" + c.value + "</set>");
    CPropertyElement* v = m_bus.GetProperties().Find("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_Type, c.storedType) << c.type;
    EXPECT_EQ(v->FormatValue(), c.shown) << c.type;
    EXPECT_EQ(v->m_Flags, 4u) << "a hidden variable stays hidden: " << c.type;
  }
  EXPECT_EQ(m_bus.GetProperties().Find("v")->m_Text, "s");
  EXPECT_TRUE(Traced("SCRIPT: set type=enum:off|on|auto target=v content=2\n"));
}

TEST_F(CommandScriptTest, ErrorsAreReportedAndTheScriptGoesOn) {
  const std::string path = WriteDevice("Errors.xml",
                                       "<Command name=\"OnActivate\"><set>1</set><eval type=\"int\">1</eval>"
                                       "<isempty target=\"t\"/><call/><call>Nowhere</call>"
                                       "<floor target=\"none\"/><set target=\"after\">yes</set></Command>");
  CGPIBCommandList list;
  ASSERT_EQ(list.Load(path, &m_bus), 0);
  EXPECT_EQ(list.Execute("OnActivate"), 0);
  const std::string head = "SCRIPT Error in " + path + "::OnActivate: ";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         head + "set\rtarget is empty", head + "eval\rtarget is empty",
                         head + "isempty\rno source specified", head + "call\rNo function specified",
                         head + "call\rFunction Nowhere not found", head + "floor\rvariable does not exist"}));
  EXPECT_EQ(Text("after"), "yes");
  // A box is an open modal prompt while it is up, and only then.
  EXPECT_EQ(m_counters.GetMessageBoxCount(), 0);
}

TEST_F(CommandScriptTest, UnknownKeywordStopsTheBlock) {
  EXPECT_EQ(Run("<set target=\"a\">1</set><frobnicate/><set target=\"b\">1</set>"), 100);
  EXPECT_EQ(Text("a"), "1");
  EXPECT_EQ(Text("b"), "<missing>");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("frobnicate\rUnknown command"), std::string::npos);
  EXPECT_EQ(m_list->Execute("NoSuchCommand"), 100);
}

TEST_F(CommandScriptTest, EvalKeepsTypeAndMarks) {
  m_bus.GetProperties().SetDouble("n", 2)->m_Flags = 4;
  m_bus.GetProperties().SetString("who", "TL");
  Run("<eval target=\"n\" type=\"int\">{n}*3.75</eval>"
      "<eval target=\"s\" type=\"str\">{who}-{n}</eval>"
      "<eval target=\"r\">{neg}-1</eval>");
  EXPECT_DOUBLE_EQ(m_bus.GetProperties().GetDouble("n"), 7.5);  // no rounding for "int"
  EXPECT_EQ(m_bus.GetProperties().Find("n")->m_Flags, 4u);
  EXPECT_EQ(Text("s"), "TL-7.5");
  EXPECT_EQ(m_bus.GetProperties().Find("s")->m_Type, CPropertyElement::typeString);
  EXPECT_TRUE(Traced("SCRIPT: eval target=n content={n}*3.75\n"));
  EXPECT_TRUE(Traced("SCRIPT: (2*3.75)=7.500000e+00\n"));
}

TEST_F(CommandScriptTest, ANegativeValueAtTheStartOfAnEvalIsASign) {
  m_bus.GetProperties().SetDouble("neg", -3);
  Run("<eval target=\"r\">{neg}-1</eval><eval target=\"c\">{neg}+1</eval>");
  // Expanded first, "-3-1" has its first "-" at position 0 and reads as -3.
  EXPECT_DOUBLE_EQ(m_bus.GetProperties().GetDouble("r"), -3);
  EXPECT_DOUBLE_EQ(m_bus.GetProperties().GetDouble("c"), -2);
}

TEST_F(CommandScriptTest, StrCutBetweenMarkers) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* expected;
  } cases[] = {
      {"a[bc]d", "[", "]", "bc"}, {"a[bcd", "[", "]", "[bcd"}, {"a|b|c", "|", "|", ""}, {"abc", "", "", "abc"},
      {"abc", "x", "]", ""},      {"abc]d", "", "]", "abc"},   {"", "", "", ""},
  };
  for (const Case& c : cases) {
    Run(std::string("<strcut target=\"cut\" left=\"") + c.left + "\" right=\"" + c.right + "\">" + c.text +
        "</strcut>");
    EXPECT_EQ(Text("cut"), c.expected) << c.text << " " << c.left << " " << c.right;
  }
}

TEST_F(CommandScriptTest, IsEmptyFloorAndCeil) {
  CPropertyList& props = m_bus.GetProperties();
  props.SetString("full", "x");
  props.SetString("blank", "");
  props.SetBytesFromString("bytes", "\x01");
  props.SetDouble("number", 5);
  props.SetDouble("a", 2.7);
  props.SetDouble("b", 2.2);
  props.SetString("c", "-2.5");
  Run("<isempty target=\"e1\">full</isempty><isempty target=\"e2\">blank</isempty>"
      "<isempty target=\"e3\">bytes</isempty><isempty target=\"e4\">number</isempty>"
      "<isempty target=\"e5\">missing</isempty>"
      "<floor target=\"a\"/><ceil target=\"b\"/><floor target=\"c\"/>");
  EXPECT_EQ(Text("e1") + Text("e2") + Text("e3") + Text("e4") + Text("e5"), "01011");
  EXPECT_DOUBLE_EQ(props.GetDouble("a"), 2);
  EXPECT_DOUBLE_EQ(props.GetDouble("b"), 3);
  EXPECT_EQ(props.Find("c")->m_Type, CPropertyElement::typeDouble);
  EXPECT_DOUBLE_EQ(props.GetDouble("c"), -3);
}

TEST_F(CommandScriptTest, GPIBStatementsUseTheBus) {
  m_bus.answers = {"ACME,TL-100,SN1,1.0\n"};
  m_bus.GetProperties().SetDouble("ms", 250);
  m_bus.GetProperties().SetDouble("n", 3);
  Run("<send>WAV {n}</send><query target=\"idn\">*IDN?</query><delay>{ms}</delay>"
      "<waitstb target=\"Bit4\" cond=\"1\"/><waitstb target=\"Bit4\"/>");
  EXPECT_EQ(m_bus.sent, std::vector<std::string>{"WAV 3"});
  EXPECT_EQ(m_bus.queries, std::vector<std::string>{"*IDN?"});
  EXPECT_EQ(Text("idn"), "ACME,TL-100,SN1,1.0\n");
  using Q = RecordingGPIBDriver::Queued;
  EXPECT_EQ(m_bus.queued, (std::vector<Q>{{"250", IGPIBBus::kQueueWait}, {"4,1", IGPIBBus::kQueueStatusWait}}));
  EXPECT_EQ(m_clock.GetTickCount64(), 0u);  // a GPIB delay is queued, not slept
  EXPECT_TRUE(Traced("SCRIPT: query *IDN?\n"));
  EXPECT_TRUE(Traced("SCRIPT: queryresult=ACME,TL-100,SN1,1.0\n\n"));
  EXPECT_TRUE(Traced("SCRIPT: WaitForSTB: Bit:4 Stat:1"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("waitstb\rtarget or condition is empty"), std::string::npos);
}

TEST_F(CommandScriptTest, GPIBStatementsOnAnotherDriver) {
  CDriverGeneric plain;
  plain.GetProperties().SetString("idn", "before");
  Run("<query target=\"idn\">*IDN?</query><send>X</send><delay>1500.9</delay><waitstb target=\"Bit1\" cond=\"1\"/>"
      "<delay>-5</delay>",
      plain);
  EXPECT_EQ(Text("idn", plain), "before");
  EXPECT_EQ(m_clock.GetTickCount64(), 1500u);  // slept on the calling thread, truncated
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("query\rThis is not a GPIB device"), std::string::npos);
  EXPECT_NE(boxes[1].find("send\rThis is not a GPIB device"), std::string::npos);
  EXPECT_TRUE(m_bus.queued.empty());
}

TEST_F(CommandScriptTest, IfElseAndWhile) {
  Run("<set target=\"i\" type=\"int\">0</set>"
      "<while cond=\"{i}&lt;5\"><eval target=\"i\">{i}+1</eval></while>"
      "<if cond=\"{i}==5\"><set target=\"a\">then</set></if><else><set target=\"a\">else</set></else>"
      "<if cond=\"{i}==4\"><set target=\"b\">then</set></if><set target=\"c\">between</set>"
      "<else><set target=\"b\">else</set></else>"
      "<while cond=\"\"><set target=\"never\">1</set></while>");
  EXPECT_EQ(Text("i"), "5");
  EXPECT_EQ(Text("a"), "then");
  EXPECT_EQ(Text("b"), "else");
  EXPECT_EQ(Text("c"), "between");
  EXPECT_EQ(Text("never"), "<missing>");
  EXPECT_TRUE(Traced("SCRIPT: while {i}<5\n"));
  EXPECT_TRUE(Traced("SCRIPT: (4<5)=1\n"));
  EXPECT_TRUE(Traced("SCRIPT: (5<5)=0\n"));
  EXPECT_TRUE(Traced("SCRIPT: if <{i}==4>\n"));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CommandScriptTest, ANonzeroResultInALoopEndsTheCommand) {
  EXPECT_EQ(Run("<while cond=\"1\"><set target=\"in\">1</set><oops/></while><set target=\"after\">1</set>"), 100);
  EXPECT_EQ(Text("in"), "1");
  EXPECT_EQ(Text("after"), "<missing>");
}

TEST_F(CommandScriptTest, ABlockWithAConditionAndNoStatement) {
  EXPECT_EQ(Run("<if cond=\"1\"></if><set target=\"after\">1</set>"), 17);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"SCRIPT Error: if/while without any statement"});
  EXPECT_EQ(Text("after"), "<missing>");
  // With an else block its first statement evaluates the condition.
  EXPECT_EQ(Run("<if cond=\"0\"></if><else><set target=\"e\">1</set></else>"), 0);
  EXPECT_EQ(Text("e"), "1");
}

TEST_F(CommandScriptTest, CallRunsAnotherCommandWithItsResult) {
  ASSERT_EQ(LoadBody("<Command name=\"Main\"><call>Helper</call><set target=\"after\">1</set></Command>"
                     "<Command name=\"Helper\"><set target=\"helped\">1</set></Command>"
                     "<Command name=\"Failing\"><call>Bad</call><set target=\"after2\">1</set></Command>"
                     "<Command name=\"Bad\"><nope/></Command>",
                     m_bus),
            0);
  EXPECT_EQ(m_list->Execute("Main"), 0);
  EXPECT_EQ(Text("helped") + Text("after"), "11");
  EXPECT_EQ(m_list->Execute("Failing"), 100);
  EXPECT_EQ(Text("after2"), "<missing>");
  bool logged = false;
  for (const auto& line : m_log.LogLines())
    if (line.kind == RecordingAppLog::LogKind::Application && line.text == "SCRIPT: call Helper\n") logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(CommandScriptTest, SelfCallingScriptsStopAtTheDepthLimit) {
  ASSERT_EQ(LoadBody("<Command name=\"Recurse\"><eval target=\"n\">{n}+1</eval><call>Recurse</call>"
                     "<set target=\"unwound\">1</set></Command>"
                     "<Command name=\"Ping\"><call>Pong</call></Command>"
                     "<Command name=\"Pong\"><eval target=\"p\">{p}+1</eval><call>Ping</call></Command>",
                     m_bus),
            0);
  EXPECT_EQ(m_list->Execute("Recurse"), CGPIBCommandList::kCallTooDeep);
  EXPECT_EQ(Text("n"), std::to_string(CGPIBCommandList::kMaxCallDepth + 1));
  EXPECT_EQ(Text("unwound"), "<missing>");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("::Recurse: call\rcalls nest more than 32 deep"), std::string::npos);
  EXPECT_EQ(m_list->Execute("Ping"), CGPIBCommandList::kCallTooDeep);
  EXPECT_EQ(Text("p"), "16");
  // The list is usable again afterwards.
  EXPECT_EQ(m_list->Execute("Recurse"), CGPIBCommandList::kCallTooDeep);
  EXPECT_EQ(Text("n"), std::to_string(2 * (CGPIBCommandList::kMaxCallDepth + 1)));
}

// A user who, while a script's box is up, starts another command of the
// same list and then a reload of the driver's command list.
class ReenteringHost : public ScriptedPromptHost {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    if (list) results.push_back(list->Execute("Other"));
    if (driver) results.push_back(driver->LoadCommandList());
    return ScriptedPromptHost::MessageBox(text, caption, flags);
  }
  CGPIBCommandList* list = nullptr;
  CDriverGeneric* driver = nullptr;
  std::vector<int> results;
};

TEST_F(CommandScriptTest, RunningByNameWhileAScriptWaitsGives85) {
  ReenteringHost host;
  ScopedPromptHost scope(host);
  m_bus.SetCommandFileName("Script.xml");
  WriteDevice("Script.xml",
              "<Command name=\"Ask\"><msgbox>Continue?</msgbox><set target=\"done\">1</set></Command>"
              "<Command name=\"Other\"><set target=\"other\">1</set></Command>");
  ASSERT_EQ(m_bus.LoadCommandList(), 0);
  host.list = m_bus.GetCommandList();
  host.driver = &m_bus;
  EXPECT_EQ(m_bus.GetCommandList()->Execute("Ask"), 0);
  EXPECT_EQ(host.results, (std::vector<int>{CGPIBCommandList::kBusy, CGPIBCommandList::kBusy}));
  EXPECT_EQ(Text("done"), "1");
  EXPECT_EQ(Text("other"), "<missing>");
  host.list = nullptr;
  host.driver = nullptr;
  EXPECT_EQ(m_bus.GetCommandList()->Execute("Other"), 0);
  EXPECT_EQ(Text("other"), "1");
}

TEST_F(CommandScriptTest, ProgressWindowLivesForOneRun) {
  m_bus.GetProperties().SetString("what", "Sweeping");
  Run("<progress text=\"{what}\">25</progress><progress>75</progress>");
  auto requests = m_host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].kind, PromptKind::Progress);
  EXPECT_EQ(requests[0].progress->percents, (std::vector<int>{25, 75}));
  EXPECT_EQ(requests[0].progress->texts.back(), "Sweeping");
  EXPECT_TRUE(requests[0].progress->closed);
  EXPECT_EQ(m_list->FindCommand("Run")->m_pProgress, nullptr);
}

TEST_F(CommandScriptTest, GlobalVariablesLiveInTheApplicationSettings) {
  Run("<set target=\"Global/Count\" type=\"int\">5</set>"
      "<eval target=\"GLOBAL/Count\">{global/Count}*2</eval>"
      "<set target=\"copy\">{Global/Count}</set>"
      "<set target=\"Global/Ratio\" type=\"real\">0.125</set><ceil target=\"Global/Ratio\"/>"
      "<isempty target=\"empty\">Global/Count</isempty>"
      "<set target=\"fmt\">{Global/Count:%.2f}</set>");
  EXPECT_EQ(m_settings.GetSettingString("", "Count", "none"), "10");
  EXPECT_EQ(m_settings.GetSettingString("", "Ratio", "none"), "1");
  EXPECT_EQ(Text("copy"), "10");
  EXPECT_EQ(Text("empty"), "0");
  EXPECT_EQ(Text("fmt"), "10.00");
  EXPECT_EQ(m_bus.GetProperties().Find("Global/Count"), nullptr);
  EXPECT_EQ(Expand("{Global/Missing}"), "0");
}

TEST_F(CommandScriptTest, TopLevelCommandsAreLoggedByName) {
  Run("<set target=\"a\">1</set>");
  auto lines = m_log.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].kind, RecordingAppLog::LogKind::Application);
  EXPECT_EQ(lines[0].text, "SCRIPT: execute Run");
  EXPECT_EQ(lines[0].sourceFile, "GPIBCommandHandling");
}

}  // namespace
}  // namespace travo::test
