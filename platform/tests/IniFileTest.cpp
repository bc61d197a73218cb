#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "IniFile.h"
#include "TestSupport.h"

using namespace travo;
using travo::test::TempDir;
using travo::test::WriteText;

TEST(IniFile, ReadsADriverConfiguration) {
  TempDir dir;
  WriteText(dir.File("VelkDriverDll.ini"),
            "; two instruments\r\n"
            "[DeviceConfig]\r\n"
            "nDevices = 2\r\n"
            "\r\n"
            "[ DeviceConfig0 ]\r\n"
            "DeviceName=Polarimeter\r\n"
            "DLLName = \"Tamsel.dll\"\r\n"
            "Timeout = 2000\r\n"
            "[DeviceConfig1]\n"
            "DeviceName='Remote one'\n"
            "DLLName=Norrit.dll\n"
            "DriverName=TCP::10.0.0.1\n"
            "Pipe=3\n");
  IniFile ini(dir.File("VelkDriverDll.ini"));
  EXPECT_TRUE(ini.Error().empty());
  EXPECT_EQ(ini.GetInt("DeviceConfig", "nDevices", 1), 2);
  EXPECT_EQ(ini.GetString("DeviceConfig0", "DeviceName", "Polarimeter"), "Polarimeter");
  EXPECT_EQ(ini.GetString("DeviceConfig0", "DLLName", "x"), "Tamsel.dll");
  EXPECT_EQ(ini.GetString("DeviceConfig0", "DriverName", "ezusb-0"), "ezusb-0");
  EXPECT_EQ(ini.GetInt("DeviceConfig0", "Timeout", 5000), 2000);
  EXPECT_EQ(ini.GetInt("DeviceConfig0", "Pipe", 0), 0);
  EXPECT_EQ(ini.GetString("DeviceConfig1", "DeviceName", ""), "Remote one");
  EXPECT_EQ(ini.GetString("DeviceConfig1", "DriverName", ""), "TCP::10.0.0.1");
  EXPECT_EQ(ini.GetInt("DeviceConfig1", "Pipe", 0), 3);
  EXPECT_EQ(ini.GetInt("DeviceConfig1", "Timeout", 5000), 5000);
}

TEST(IniFile, LookupRules) {
  IniFile ini;
  ini.Parse(
      "before=any section\n"
      "[Main]\n"
      "TimeoutX=7\n"
      "Timeout=100\n"
      "timeout=200\n"
      "  Spaced   =   value with  inner  blanks   \n"
      ";Commented=1\n"
      "NoEquals\n"
      "=no name\n"
      "Quoted=\"a 'b' c\"\n"
      "Half=\"open\n"
      "Mixed=\"a'\n"
      "Empty=\n"
      "EmptyQuotes=''\n"
      "Eq=a=b\n"
      "[Other]\n"
      "Key=other\n"
      "[MAIN]\n"
      "Late=second section of the same name\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Main", "Timeout", "100"},  // whole names only; the first line of a key wins
      {"main", "TIMEOUT", "100"},  // names ignore case
      {"Main", "TimeoutX", "7"},
      {"Main", "Spaced", "value with  inner  blanks"},
      {" Main ", " Spaced ", "value with  inner  blanks"},
      {"Main", "Commented", "<default>"},
      {";Commented", "Main", "<default>"},
      {"Main", "NoEquals", "<default>"},
      {"Main", "Quoted", "a 'b' c"},
      {"Main", "Half", "\"open"},
      {"Main", "Mixed", "\"a'"},
      {"Main", "Empty", ""},
      {"Main", "EmptyQuotes", ""},
      {"Main", "Eq", "a=b"},
      {"Main", "Key", "<default>"},  // a header ends the section
      {"Other", "Key", "other"},
      {"Main", "Late", "<default>"},  // only the first section of a name counts
      {"", "before", "<default>"},
      {"Missing", "Timeout", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.GetString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
}

TEST(IniFile, GetIntReadsTheLeadingNumber) {
  IniFile ini;
  ini.Parse(
      "[N]\n"
      "plain=2000\nunit=2000 ms\nneg=-5\npos=+5\nword=abc\nhex=0x10\nsign=-\nempty=\nquoted=\"12\"\n"
      "big=99999999999\nsmall=-99999999999\nmax=2147483647\nmin=-2147483648\n");
  struct Case {
    const char* key;
    int expected;
  };
  const Case cases[] = {
      {"plain", 2000},  {"unit", 2000},     {"neg", -5},      {"pos", 5},       {"word", 0},
      {"hex", 0},       {"sign", 0},        {"empty", 77},    {"quoted", 12},   {"absent", 77},
      {"big", INT_MAX}, {"small", INT_MIN}, {"max", INT_MAX}, {"min", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.GetInt("N", c.key, 77), c.expected) << c.key;
}

TEST(IniFile, TextIsConvertedToUtf8) {
  IniFile ini;
  ini.Parse("\xEF\xBB\xBF[Names]\nUser=Caf\xC3\xA9\n");
  EXPECT_EQ(ini.GetString("Names", "User", ""), "Caf\xC3\xA9");
  ini.Parse("[Names]\nUser=Caf\xE9\n");  // Windows-1252
  EXPECT_EQ(ini.GetString("Names", "User", ""), "Caf\xC3\xA9");
}

TEST(IniFile, UnusableFilesReadAsEmpty) {
  TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.File("absent.ini")));
  EXPECT_EQ(ini.GetInt("DeviceConfig", "nDevices", 1), 1);

  std::string big = dir.File("big.ini");
  { std::ofstream(big) << "[DeviceConfig]\nnDevices=3\n"; }
  ASSERT_EQ(::truncate(big.c_str(), IniFile::kMaxFileBytes + 1), 0);
  EXPECT_FALSE(ini.Load(big));
  EXPECT_NE(ini.Error().find("larger"), std::string::npos) << ini.Error();
  EXPECT_EQ(ini.GetInt("DeviceConfig", "nDevices", 1), 1);
  ASSERT_EQ(::truncate(big.c_str(), IniFile::kMaxFileBytes), 0);
  EXPECT_TRUE(ini.Load(big));
  EXPECT_EQ(ini.GetInt("DeviceConfig", "nDevices", 1), 3);

  // Neither a FIFO nor a folder makes the reader wait or fail loudly.
  std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ini.Load(fifo));
  EXPECT_FALSE(ini.Load(dir.Path().string()));
  EXPECT_EQ(ini.GetString("DeviceConfig", "nDevices", "d"), "d");
}

TEST(IniFile, OneShotLookups) {
  TempDir dir;
  WriteText(dir.File("x.ini"), "[S]\nName=Tamsel.dll\nCount=4\n");
  EXPECT_EQ(GetPrivateProfileString("s", "name", "", dir.File("x.ini")), "Tamsel.dll");
  EXPECT_EQ(GetPrivateProfileInt("S", "Count", 1, dir.File("x.ini")), 4);
  EXPECT_EQ(GetPrivateProfileInt("S", "Count", 1, dir.File("y.ini")), 1);
}
