#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MyXMLFile.h"
#include "TestSupport.h"

using travo::test::TempDir;
using travo::test::WriteText;

namespace {

const char* const kBar =
    "<?xml version=\"1.0\"?>\n"
    "<Bar xmlns:t=\"urn:travo\">\n"
    "  <Button Id=\"1\" Caption=\"\" caption2=\"lower\">Start</Button>\n"
    "  <!-- spare -->\n"
    "  loose text\n"
    "  <t:Group Name=\"G\">a<Inner>b<Deep>c</Deep></Inner>d</t:Group>\n"
    "</Bar>\n";

}  // namespace

TEST(MyXMLFile, WalksChildrenWithTheirNamesTextsAndAttributes) {
  TempDir dir;
  WriteText(dir.File("bar.xml"), kBar);
  CMyXMLFile xml;
  ASSERT_EQ(xml.Load(dir.File("bar.xml")), 0);
  ASSERT_EQ(xml.EnterChild("Bar", 0), 0);
  EXPECT_EQ(xml.GetDepth(), 0);
  ASSERT_EQ(xml.GetChildCount(), 0);

  struct Seen {
    std::string name, text;
  };
  std::vector<Seen> seen;
  while (xml.EnterCurrentChild() == 0) {
    seen.push_back({xml.GetNodeName(), xml.GetNodeText()});
    if (xml.GetNodeName() == "Button") {
      EXPECT_EQ(xml.GetAttribute("Id"), "1");
      EXPECT_EQ(xml.GetAttribute("Caption"), "");
      EXPECT_EQ(xml.GetAttribute("Missing"), "");
      EXPECT_EQ(xml.GetAttribute("CAPTION2"), "lower");
    }
    EXPECT_EQ(xml.LeaveNode(), 0);
    EXPECT_EQ(xml.NextChild(), 0);
  }
  EXPECT_EQ(xml.GetDepth(), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "Button");
  EXPECT_EQ(seen[0].text, "Start");
  EXPECT_EQ(seen[1].name, "");  // the comment
  EXPECT_EQ(seen[1].text, " spare ");
  EXPECT_EQ(seen[2].name, "");  // the loose text
  EXPECT_EQ(seen[3].name, "Group");
  EXPECT_EQ(seen[3].text, "abcd");

  // Past the last child nothing more is entered, as often as it is asked.
  EXPECT_EQ(xml.NextChild(), 0);
  EXPECT_EQ(xml.EnterCurrentChild(), 1);
  EXPECT_EQ(xml.GetDepth(), 0);

  // A relative step from the top node, and an absolute one from the document.
  ASSERT_EQ(xml.EnterChild("t:Group/Inner", 0), 0);
  EXPECT_EQ(xml.GetNodeText(), "bc");
  ASSERT_EQ(xml.EnterChild("/Bar/Button", 1), 0);
  EXPECT_EQ(xml.GetDepth(), 2);
  pugi::xml_node node;
  ASSERT_EQ(xml.GetCurrentNode(node), 0);
  EXPECT_STREQ(node.name(), "Button");
}

TEST(MyXMLFile, FailuresLeaveTheDepthAsItWas) {
  TempDir dir;
  WriteText(dir.File("bar.xml"), kBar);
  CMyXMLFile xml;
  // Nothing loaded yet, nothing entered.
  EXPECT_EQ(xml.EnterChild("Bar", 0), 1);
  EXPECT_EQ(xml.GetChildCount(), 1);
  EXPECT_EQ(xml.EnterCurrentChild(), 1);
  EXPECT_EQ(xml.NextChild(), 1);
  EXPECT_EQ(xml.LeaveNode(), 1);
  EXPECT_EQ(xml.PushNode(pugi::xml_node()), 1);
  EXPECT_EQ(xml.GetNodeName(), "");
  EXPECT_EQ(xml.GetNodeText(), "");
  EXPECT_EQ(xml.GetAttribute("Id"), "");
  pugi::xml_node node;
  EXPECT_EQ(xml.GetCurrentNode(node), 1);
  EXPECT_EQ(xml.GetDepth(), -1);

  ASSERT_EQ(xml.Load(dir.File("bar.xml")), 0);
  ASSERT_EQ(xml.EnterChild("Bar", 0), 0);
  for (const char* xpath : {"Missing", "Bar", "][", "", "count(*)"}) {
    EXPECT_EQ(xml.EnterChild(xpath, 0), 1) << xpath;
    EXPECT_EQ(xml.GetDepth(), 0) << xpath;
  }

  // A failed load leaves an empty document and an empty stack.
  WriteText(dir.File("broken.xml"), "<Bar><Button></Bar>");
  EXPECT_EQ(xml.Load(dir.File("broken.xml")), 1);
  EXPECT_EQ(xml.GetDepth(), -1);
  EXPECT_EQ(xml.EnterChild("Bar", 0), 1);
  EXPECT_EQ(xml.Load(dir.File("missing.xml")), 1);
  EXPECT_EQ(xml.Load(dir.Path().string()), 1);
}

TEST(MyXMLFile, TwentyLevelsAndNoMore) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 25; ++i) text += "<L>";
  for (int i = 0; i < 25; ++i) text += "</L>";
  WriteText(dir.File("deep.xml"), text);
  CMyXMLFile xml;
  ASSERT_EQ(xml.Load(dir.File("deep.xml")), 0);
  ASSERT_EQ(xml.EnterChild("L", 0), 0);
  for (int level = 1; level < CMyXMLFile::kMaxDepth; ++level) {
    ASSERT_EQ(xml.GetChildCount(), 0);
    ASSERT_EQ(xml.EnterCurrentChild(), 0) << level;
  }
  EXPECT_EQ(xml.GetDepth(), CMyXMLFile::kMaxDepth - 1);

  // A 21st level is refused by every way in.
  ASSERT_EQ(xml.GetChildCount(), 0);
  EXPECT_EQ(xml.EnterCurrentChild(), 1);
  EXPECT_EQ(xml.EnterChild("L", 0), 1);
  pugi::xml_node top;
  ASSERT_EQ(xml.GetCurrentNode(top), 0);
  EXPECT_EQ(xml.PushNode(top.first_child()), 1);
  EXPECT_EQ(xml.GetDepth(), CMyXMLFile::kMaxDepth - 1);

  // The stack unwinds to empty and is usable again.
  for (int level = 0; level < CMyXMLFile::kMaxDepth; ++level) EXPECT_EQ(xml.LeaveNode(), 0);
  EXPECT_EQ(xml.LeaveNode(), 1);
  EXPECT_EQ(xml.EnterChild("L/L", 0), 0);
}
