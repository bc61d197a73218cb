// Reading command files: elements, merge rules, presets, if/else pairing,
// includes and their loops, and file-name lookup without regard to case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CommandScript.h"
#include "ScriptTestSupport.h"

namespace travo::test {
namespace {

class CommandListTest : public ScriptFixture {
 protected:
  // "name:keyword,keyword;" for every command, in list order.
  static std::string Shape(const CGPIBCommandList& list) {
    std::string shape;
    for (int i = 0; i < list.GetSize(); ++i) {
      const CGPIBCommand* command = list.GetAt(i);
      shape += command->m_Name + ":";
      for (int j = 0; j < command->GetSize(); ++j)
        shape += (j ? "," : "") + command->GetAt(j)->m_Keyword + command->GetAt(j)->m_Content;
      shape += ";";
    }
    return shape;
  }
};

TEST_F(CommandListTest, CommandsMergeByName) {
  WriteDevice("Common.xml",
              "<Command name=\"Gone\"><send>g</send></Command>"
              "<Command name=\"Grow\"><send>1</send></Command>"
              "<Command name=\"Swap\"><send>included</send></Command>");
  ASSERT_EQ(LoadBody("<Command name=\"Swap\"><send>mine</send></Command>"
                     "<Command name=\"Keep\"><send>k</send></Command>"
                     "<Include>Common.xml</Include>"
                     "<Command name=\"Gone\"/>"
                     "<Command name=\"Grow\"><send>2</send></Command>"
                     "<Command name=\"Keep\" inherit=\"none\"><send>k2</send></Command>",
                     m_bus),
            0);
  // The include replaced "Swap" whole, the empty element removed "Gone",
  // "Grow" was extended in place, and "Keep" was replaced and moved last.
  EXPECT_EQ(Shape(*m_list), "Grow:send1,send2;Swap:sendincluded;Keep:sendk2;");
  EXPECT_EQ(m_list->Execute("Grow"), 0);
  EXPECT_EQ(m_bus.sent, (std::vector<std::string>{"1", "2"}));
  // Appended statements belong to the command they joined.
  CGPIBCommand* grow = m_list->FindCommand("Grow");
  EXPECT_EQ(grow->GetAt(1)->m_pRoot, grow);
  EXPECT_EQ(grow->GetAt(1)->m_pOwnerList, m_list.get());
}

TEST_F(CommandListTest, LoadingAgainMergesIntoTheList) {
  CGPIBCommandList list;
  ASSERT_EQ(list.Load(WriteDevice("A.xml", "<Command name=\"X\"><send>a</send></Command>"), &m_bus), 0);
  ASSERT_EQ(list.Load(WriteDevice("B.xml", "<Command name=\"X\"><send>b</send></Command>"), &m_bus), 0);
  EXPECT_EQ(Shape(list), "X:senda,sendb;");
  EXPECT_EQ(list.GetFilePath(), m_dir.File("Devices/B.xml"));
}

TEST_F(CommandListTest, BadFilesChangeNothing) {
  CGPIBCommandList list;
  ASSERT_EQ(list.Load(WriteDevice("Good.xml", "<Command name=\"X\"><send>a</send></Command>"), &m_bus), 0);
  WriteText(m_dir.File("Devices/Other.xml"), "<Other><Command name=\"Y\"><send>b</send></Command></Other>");
  WriteText(m_dir.File("Devices/Broken.xml"), "<GPIBInstrument><Command name=\"Y\">");
  EXPECT_EQ(list.Load(m_dir.File("Devices/Other.xml"), &m_bus), 1);
  EXPECT_NE(list.Load(m_dir.File("Devices/Broken.xml"), &m_bus), 0);
  EXPECT_NE(list.Load(m_dir.File("Devices/Missing.xml"), &m_bus), 0);
  EXPECT_EQ(Shape(list), "X:senda;");
  EXPECT_EQ(list.GetFilePath(), m_dir.File("Devices/Good.xml"));
}

TEST_F(CommandListTest, PresetsAndProperties) {
  CPropertyList& props = m_bus.GetProperties();
  props.SetDouble("Gain", 3);
  props.SetString("LongName", "old")->m_Flags = 4;
  m_settings.WriteSettingString("", "Shared", "kept");
  ASSERT_EQ(LoadBody("<Preset>"
                     "<Variable name=\"Gain\" type=\"str\" default=\"x\"/>"
                     "<Variable name=\"Count\" type=\"int\" default=\"7\"/>"
                     "<Variable name=\"Global/Shared\" default=\"reset\"/>"
                     "<Variable name=\"Global/Fresh\" type=\"int\" default=\"2\"/>"
                     "<Other name=\"ignored\" default=\"1\"/>"
                     "</Preset>"
                     "<Description>A <b>bold</b> source</Description>"
                     "<LongName>Laser</LongName><LongName>Laser 2</LongName>",
                     m_bus),
            0);
  // An existing variable keeps its value and type; a new one takes the default.
  EXPECT_EQ(props.Find("Gain")->m_Type, CPropertyElement::typeDouble);
  EXPECT_DOUBLE_EQ(props.GetDouble("Gain"), 3);
  EXPECT_DOUBLE_EQ(props.GetDouble("Count"), 7);
  EXPECT_EQ(props.Find("Gain")->m_Flags, 4u);
  EXPECT_EQ(props.Find("Count")->m_Flags, 4u);
  EXPECT_EQ(props.Find("ignored"), nullptr);
  // "Global/" presets go to the application's settings, and only when absent.
  EXPECT_EQ(m_settings.GetSettingString("", "Shared", ""), "kept");
  EXPECT_EQ(m_settings.GetSettingString("", "Fresh", ""), "2");
  EXPECT_EQ(props.Find("Global/Fresh"), nullptr);
  // Other elements set driver properties and add their marks to the old ones.
  EXPECT_EQ(props.GetStringEx("Description"), "A bold source");
  EXPECT_EQ(props.Find("Description")->m_Flags, 1u);
  EXPECT_EQ(props.GetStringEx("LongName"), "Laser 2");
  EXPECT_EQ(props.Find("LongName")->m_Flags, 7u);
}

TEST_F(CommandListTest, ElseAttachesToTheLatestIfOfItsBlock) {
  ASSERT_EQ(LoadBody("<Command name=\"Run\">"
                     "<if cond=\"0\"><set target=\"a\">then</set>"
                     "  <if cond=\"1\"><set target=\"inner\">then</set></if>"
                     "</if>"
                     "<set target=\"between\">1</set>"
                     "<else><set target=\"a\">else</set></else>"
                     "<else><set target=\"a\">second else</set></else>"
                     "</Command>",
                     m_bus),
            0);
  CGPIBCommand* run = m_list->FindCommand("Run");
  ASSERT_EQ(run->GetSize(), 4);
  CGPIBCommand* ifBlock = run->GetAt(0)->m_pBlock.get();
  ASSERT_NE(ifBlock, nullptr);
  EXPECT_TRUE(ifBlock->m_bConditional);
  EXPECT_EQ(ifBlock->m_Condition, "0");
  ASSERT_NE(ifBlock->m_pElseBlock, nullptr);
  EXPECT_EQ(ifBlock->GetAt(1)->m_pBlock->m_pElseBlock, nullptr);  // not the nested "if"'s
  EXPECT_EQ(run->GetAt(2)->m_pBlock, nullptr);                    // the "else" statement itself holds nothing
  EXPECT_EQ(ifBlock->GetAt(1)->m_pRoot, run);
  EXPECT_EQ(m_list->Execute("Run"), 0);
  EXPECT_EQ(Text("a"), "second else");  // a later else replaces the earlier one
  EXPECT_EQ(Text("inner"), "<missing>");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CommandListTest, ParseWarnings) {
  ASSERT_EQ(LoadBody("<Command name=\"Run\"><else><set target=\"x\">1</set></else>"
                     "<if><set target=\"y\">1</set></if>"
                     "<while cond=\"0\"><else/></while></Command>",
                     m_bus),
            0);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Script Warning: else without if.", "Script Warning: if without condition.",
                                      "Script Warning: else without if."}));
  // All kept; the "if" without condition never runs its block.
  EXPECT_EQ(m_list->FindCommand("Run")->GetSize(), 3);
  EXPECT_EQ(m_list->Execute("Run"), 0);
  EXPECT_EQ(Text("x") + Text("y"), "<missing><missing>");
}

TEST_F(CommandListTest, CopiesAreDeepAndRelinked) {
  ASSERT_EQ(LoadBody("<Command name=\"A\"><if cond=\"1\"><set target=\"v\">1</set></if>"
                     "<else><set target=\"v\">2</set></else></Command>",
                     m_bus),
            0);
  CGPIBCommand copy;
  copy.CopyFrom(*m_list->FindCommand("A"));
  m_list.reset();  // the copy must not point into the old list's blocks
  ASSERT_EQ(copy.GetSize(), 2);
  CGPIBCommand* block = copy.GetAt(0)->m_pBlock.get();
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->m_pElseBlock, nullptr);
  EXPECT_EQ(block->GetAt(0)->m_pRoot, &copy);
  EXPECT_EQ(block->m_pElseBlock->GetAt(0)->m_pRoot, &copy);
  EXPECT_EQ(copy.Execute(&m_bus), 0);
  EXPECT_EQ(Text("v"), "1");
}

TEST_F(CommandListTest, IncludeLoopsAreRefused) {
  WriteDevice("Loop1.xml", "<Include>Loop2.xml</Include><Command name=\"One\"><send>1</send></Command>");
  WriteDevice("Loop2.xml", "<Include>LOOP1.xml</Include><Command name=\"Two\"><send>2</send></Command>");
  CGPIBCommandList list;
  ASSERT_EQ(list.Load(DevicesFilePath("Loop1.xml"), &m_bus), 0);
  EXPECT_EQ(Shape(list), "Two:send2;One:send1;");
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Script Warning: include of LOOP1.xml ignored: the file includes itself."});

  CGPIBCommandList self;
  ASSERT_EQ(
      self.Load(WriteDevice("Self.xml", "<Include>Self.xml</Include><Command name=\"S\"><send>s</send></Command>"),
                &m_bus),
      0);
  EXPECT_EQ(Shape(self), "S:sends;");
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(CommandListTest, DeepIncludeChainsAreCut) {
  // Chain0 includes Chain1 ... each level adds its own command.
  const int files = CGPIBCommandList::kMaxIncludeDepth + 4;
  for (int i = 0; i < files; ++i)
    WriteDevice("Chain" + std::to_string(i) + ".xml", "<Include>Chain" + std::to_string(i + 1) +
                                                          ".xml</Include><Command name=\"C" + std::to_string(i) +
                                                          "\"><send>x</send></Command>");
  CGPIBCommandList list;
  ASSERT_EQ(list.Load(DevicesFilePath("Chain0.xml"), &m_bus), 0);
  EXPECT_EQ(list.GetSize(), CGPIBCommandList::kMaxIncludeDepth);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("includes nest more than 16 files deep"), std::string::npos);
}

TEST_F(CommandListTest, DiamondIncludesAreNoLoop) {
  WriteDevice("Base.xml", "<Command name=\"Base\"><send>b</send></Command>");
  WriteDevice("Left.xml", "<Include>Base.xml</Include>");
  WriteDevice("Right.xml", "<Include>Base.xml</Include>");
  ASSERT_EQ(LoadBody("<Include>Left.xml</Include><Include>Right.xml</Include>", m_bus), 0);
  EXPECT_EQ(Shape(*m_list), "Base:sendb;");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CommandListTest, DevicesFilesAreFoundWithoutRegardToCase) {
  std::filesystem::create_directories(m_dir.Path() / "Devices" / "Vendor");
  WriteText(m_dir.File("Devices/Vendor/Source.XML"), "x");
  EXPECT_EQ(DevicesFolder(), m_dir.Path().string() + "/Devices/");
  EXPECT_EQ(DevicesFilePath("vendor\\source.xml"), m_dir.File("Devices/Vendor/Source.XML"));
  EXPECT_EQ(DevicesFilePath("Vendor/Source.XML"), m_dir.File("Devices/Vendor/Source.XML"));
  EXPECT_EQ(DevicesFilePath("vendor/missing.xml"), m_dir.File("Devices/Vendor/missing.xml"));
  // A description named by its whole path (a hand-made profile, the
  // examples' set-up) is that file, not one below the "Devices" folder.
  EXPECT_EQ(DevicesFilePath(m_dir.File("Devices/Vendor/Source.XML")), m_dir.File("Devices/Vendor/Source.XML"));
  EXPECT_EQ(DevicesFilePath(m_dir.File("devices/vendor/source.xml")), m_dir.File("Devices/Vendor/Source.XML"));
}

TEST_F(CommandListTest, RemoveAndReplace) {
  ASSERT_EQ(LoadBody("<Command name=\"A\"><send>a</send></Command><Command name=\"B\"><send>b</send></Command>", m_bus),
            0);
  EXPECT_EQ(m_list->RemoveCommand("a"), -1);  // names are case-sensitive
  EXPECT_EQ(m_list->RemoveCommand("A"), 0);
  auto replacement = std::make_unique<CGPIBCommand>();
  replacement->m_Name = "B";
  m_list->ReplaceCommand(std::move(replacement));
  EXPECT_EQ(Shape(*m_list), "B:;");
  EXPECT_EQ(m_list->FindCommand("B")->m_pOwnerList, m_list.get());
}

}  // namespace
}  // namespace travo::test
