// Who the shipped program's command server lets in and what it takes, over
// the raw port-20248 protocol: a burst of clients while one is served each
// hears "#Busy." at once, a client without TCP_NODELAY is answered at once,
// a binary settings list whose words disagree with its bytes, or that holds
// a kind of value no list defines, is refused whole and changes nothing, and
// so is an SOP table with values that are no finite numbers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedPmdProgram.h"
#include "FileUtils.h"
#include "LoopbackConnection.h"
#include "PropertyList.h"
#include "RawClient.h"

namespace {

using travo::e2e::kPmdTarget;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using travo::e2e::RawClient;

class ServerAdmission : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_program = travo::e2e::StartEmulatedPmdProgram("admission").release(); }
  static void TearDownTestSuite() {
    delete s_program;
    s_program = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_program && s_program->Started()) << (s_program ? s_program->Output() : "");
    // The library's kept connection would make every raw client busy.
    Travo_Disconnect();
  }
  void TearDown() override { Travo_Disconnect(); }

  static travo::e2e::RunningProgram* s_program;
};

travo::e2e::RunningProgram* ServerAdmission::s_program = nullptr;

TEST_F(ServerAdmission, EveryClientOfABurstHearsBusyAtOnceWhileOneIsServed) {
  RawClient served(s_program->Port());
  ASSERT_EQ(served.Read(16, std::chrono::seconds(30)), "#Server Ready.\r\n");

  constexpr int kClients = 100;
  struct Outcome {
    std::string answer;
    std::chrono::milliseconds took{0};
  };
  std::vector<Outcome> outcomes(kClients);
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      const auto start = SteadyClock::now();
      RawClient client(s_program->Port());
      outcomes[i].answer = client.Read(64, std::chrono::seconds(10));
      outcomes[i].took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    });
  }
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(outcomes[i].answer, "#Busy.\r\n") << "client " << i;
    EXPECT_LT(outcomes[i].took, std::chrono::seconds(2)) << "client " << i;
  }
  // The served client was not disturbed.
  const auto name = served.Request(std::string(kPmdTarget) + "|Get Name");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, std::make_pair(0, std::string("PMD/PDL/Loss")));
}

// A client as a plain socket makes it (Nagle's algorithm on, no TCP_NODELAY)
// sends "Set"s, answered with empty replies, and "Get"s, answered with
// text. Without the server's quick acknowledgement each request after an
// empty reply waited for the delayed acknowledgement of the client's last
// "CONF" (40 ms and more); the Gets show what the machine's load costs.
TEST_F(ServerAdmission, AClientWithNaglesAlgorithmIsAnsweredAtOnce) {
  RawClient client(s_program->Port());
  ASSERT_EQ(client.Read(16, std::chrono::seconds(30)), "#Server Ready.\r\n");
  const std::string target = kPmdTarget;
  const auto activated = client.Request(target + "|Activate");
  ASSERT_TRUE(activated && activated->first == 0) << s_program->Output();
  constexpr int kRequests = 30;
  const auto medianOf = [&](auto&& request) {
    std::vector<SteadyClock::duration> took;
    for (int i = 0; i < kRequests; ++i) {
      const auto start = SteadyClock::now();
      if (!request(i)) return SteadyClock::duration::max();
      took.push_back(SteadyClock::now() - start);
    }
    std::nth_element(took.begin(), took.begin() + kRequests / 2, took.end());
    return took[kRequests / 2];
  };
  const auto sets = medianOf([&](int i) {
    const auto answer = client.Request(target + "|Set WavelengthStart," + (i % 2 ? "1531" : "1532"));
    EXPECT_TRUE(answer && answer->first == 0 && answer->second.empty());
    return answer.has_value();
  });
  const auto gets = medianOf([&](int) {
    const auto answer = client.Request(target + "|Get WavelengthStop");
    EXPECT_TRUE(answer && answer->first == 0 && !answer->second.empty());
    return answer.has_value();
  });
  const auto ms = [](SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // Well under the 40 ms of a delayed acknowledgement, unless the machine is
  // so loaded that the Gets take as long.
  EXPECT_TRUE(sets < std::chrono::milliseconds(30) || sets <= 2 * gets)
      << "median Set " << ms(sets) << " ms, median Get " << ms(gets) << " ms";
}

// "LoadSOPTable" of a file with rows that are no states of polarization
// (or a value that is no decimal number, or a row of fewer values) answers
// 17 naming the row and leaves the table the controller had, in memory and
// in its file; such a file found at the start is not taken.
TEST_F(ServerAdmission, ASOPTableWithValuesThatAreNoFiniteNumbersIsRefusedAndTheTableKept) {
  const auto send = [](const std::string& command) { return s_program->Send("PolCon*", command); };
  ASSERT_EQ(send("Activate").status, 0) << s_program->Output();
  const fs::path folder = s_program->Folder("run");
  std::string good;
  for (int r = 0; r < 10; ++r) good += r % 2 ? "0 0.6 0.8\n" : "0.6 0.8 0\n";
  std::ofstream(folder / "good.asc") << good;
  ASSERT_EQ(send("LoadSOPTable " + (folder / "good.asc").string()).status, 0);
  ASSERT_EQ(s_program->Get("PolCon*", "SOPTableSize"), "10");

  const std::string bad = (folder / "bad.asc").string();
  std::ofstream(bad) << good + "nan nan nan\ninf -inf 1e400\n";
  const auto refused = send("LoadSOPTable " + bad);
  EXPECT_EQ(refused.status, 17);
  EXPECT_EQ(refused.reply, "SOP table " + bad +
                               " not loaded: row 11 holds nan nan nan, values that are no finite numbers. The "
                               "table in use is unchanged.");
  EXPECT_EQ(s_program->Get("PolCon*", "SOPTableSize"), "10");
  // Nor is a value that is no decimal number, which was read as 0.
  std::ofstream(bad) << good + "0x1p2000 0 0\n";
  const auto hex = send("LoadSOPTable " + bad);
  EXPECT_EQ(hex.status, 17);
  EXPECT_EQ(hex.reply, "SOP table " + bad +
                           " not loaded: row 11 holds \"0x1p2000\" in column 1, which is no decimal number. The "
                           "table in use is unchanged.");
  EXPECT_EQ(s_program->Get("PolCon*", "SOPTableSize"), "10");
  // A NUL byte ends the table's line: what is behind it is no 0. An empty
  // file and a line of two million values are told by their column count.
  std::string wide;
  for (int i = 0; i < 2000000; ++i) wide += "0.5 ";
  const struct {
    std::string text;
    int status;
    std::string reply;
  } kShapes[] = {
      {good + std::string("0.1 0.2 0.3\n\0\0\0\n", 16), 17,
       "SOP table " + bad +
           " not loaded: row 12 holds \"\\0\\0\\0\" in column 1, which is no decimal number. The "
           "table in use is unchanged."},
      {std::string("0.5\0 0.5 0.5\n", 13) + good, 17,
       "SOP table " + bad +
           " not loaded: row 1 holds \"0.5\\0\" in column 1, which is no decimal number. The table "
           "in use is unchanged."},
      // A row of fewer values would be taken with 0 for those it lacks.
      {good + "0.5\n", 17,
       "SOP table " + bad + " not loaded: row 11 holds no value in column 2. The table in use is unchanged."},
      {"", 69, "The file has 0 columns instead of 3 columns."},
      {wide + "\n", 69, "The file has 2000000 columns instead of 3 columns."},
  };
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.reply);
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.text;
    const auto answer = send("LoadSOPTable " + bad);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reply, c.reply);
    EXPECT_EQ(s_program->Get("PolCon*", "SOPTableSize"), "10");
  }

  // The table file the deactivation writes holds the ten rows.
  ASSERT_EQ(send("DeActivate").status, 0);
  fs::path stored;
  for (const auto& entry : fs::recursive_directory_iterator(s_program->Folder("common")))
    if (entry.path().filename().string().rfind("SOPTablePolCon", 0) == 0 && entry.path().extension() == ".asc")
      stored = entry.path();
  ASSERT_FALSE(stored.empty());
  const std::string text = travo::e2e::RunningProgram::ReadFile(stored);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
  EXPECT_EQ(text.find_first_of("ni"), std::string::npos) << text;

  // Such a file at the start (written before it was refused) is not taken.
  std::ofstream(stored) << "1 0 0\nnan nan nan\n";
  ASSERT_EQ(send("Activate").status, 0);
  EXPECT_EQ(s_program->Get("PolCon*", "SOPTableSize"), "10");
  EXPECT_EQ(s_program->Get("Global", "StatusMessage"),
            "SOP table " + stored.string() +
                " not loaded: row 2 holds nan nan nan, values that are no finite numbers. The table in use is "
                "unchanged. The file is kept as " +
                stored.string() + ".damaged.");
  EXPECT_TRUE(fs::exists(stored.string() + ".damaged"));
  ASSERT_EQ(send("DeActivate").status, 0);
}

TEST_F(ServerAdmission, ABinarySettingsListIsReadAsTheFormReadsItAndADamagedOneChangesNothing) {
  RawClient client(s_program->Port());
  ASSERT_EQ(client.Read(16, std::chrono::seconds(30)), "#Server Ready.\r\n");
  const std::string target = kPmdTarget;
  const auto before = client.Request(target + "|GetPropertiesBin");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->first, 0);
  const std::string good = before->second;
  ASSERT_GT(good.size(), 36u);
  const auto listed = client.Request(target + "|Get Properties");
  ASSERT_TRUE(listed);

  struct Case {
    const char* what;
    std::string payload;
  };
  std::string longLength = good;
  longLength.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);
  std::string unknownKind = good;
  unknownKind.replace(8, 4, std::string("\x00\x00\x00\x63", 4));
  // A list of one element of kind 2 named "Bogus" that the settings lack.
  std::string foreign(
      "\x00\x00\x00\x25\x00\x00\x00\x01"  // length, count
      "\x00\x00\x00\x02\x00\x00\x00\x00"  // kind, flags
      "\x3F\xF0\x00\x00\x00\x00\x00\x00"  // 1.0
      "\x00\x00\x00\x05"
      "Bogus"
      "\x00\x00\x00\x00\x00\x00\x00\x00",  // empty text and format
      41);
  const Case cases[] = {
      {"an element of kind 99", unknownKind},
      {"bytes after the list", good + "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto set = client.Request(target + "|SetPropertiesBin", &c.payload);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->first, 17);
    const auto after = client.Request(target + "|GetPropertiesBin");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->second, good);
    const auto listing = client.Request(target + "|Get Properties");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->second, listed->second);
  }
  // The list as it came is taken back, also with a length word that is not
  // its own: the form does not use it.
  for (const std::string* payload : std::initializer_list<const std::string*>{&good, &longLength}) {
    const auto same = client.Request(target + "|SetPropertiesBin", payload);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->first, 0);
    const auto after = client.Request(target + "|GetPropertiesBin");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->second, good);
  }
  // A value the settings lack is added to them.
  const auto added = client.Request(target + "|SetPropertiesBin", &foreign);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->first, 0);
  const auto bogus = client.Request(target + "|Get Bogus");
  ASSERT_TRUE(bogus);
  EXPECT_EQ(*bogus, std::make_pair(0, std::string("1")));
}

// A settings list that is well formed sets only what "Set" would set: a
// value "Set" refuses refuses the whole list. After a run the list holds the
// run's range under the names of the range's properties; a list that changes
// one of them is taken into the list, while "Get" and the next run read the
// property, and the list read back is taken as it was.
TEST_F(ServerAdmission, ASettingsListSetsOnlyWhatSetWouldSet) {
  const std::string target = kPmdTarget;
  RawClient client(s_program->Port());
  ASSERT_EQ(client.Read(16, std::chrono::seconds(30)), "#Server Ready.\r\n");
  const auto ok = [&](const std::string& command) {
    const auto answer = client.Request(target + "|" + command);
    EXPECT_TRUE(answer && answer->first == 0) << command;
    return answer ? answer->second : std::string();
  };
  ok("Activate");
  for (const char* command : {"Set WavelengthStart,1530", "Set WavelengthStop,1531", "Set SweepRate,20"}) ok(command);
  ok("SingleMeasurement");
  ASSERT_TRUE(travo::e2e::Eventually([&] { return ok("Get Busy") == "0"; }, std::chrono::seconds(120)));
  const std::string good = ok("GetPropertiesBin");
  const std::string listed = ok("Get Properties");
  CPropertyList list;
  ASSERT_EQ(SerializeFromBuffer(reinterpret_cast<const uint8_t*>(good.data()), good.size(), list), 0);
  ASSERT_NE(list.Find("WavelengthStop"), nullptr) << listed;
  ASSERT_NE(list.Find("InternalRefValidMinutes"), nullptr) << listed;
  const auto payloadWith = [&good](const char* name, double value) {
    CPropertyList changed;
    EXPECT_EQ(SerializeFromBuffer(reinterpret_cast<const uint8_t*>(good.data()), good.size(), changed), 0);
    changed.SetDouble(name, value);
    std::vector<uint8_t> bytes;
    SerializeToBytes(changed, bytes);
    return std::string(bytes.begin(), bytes.end());
  };

  struct Case {
    const char* what;
    const char* name;
    double value;
  };
  const Case cases[] = {
      {"NaN", "InternalRefValidMinutes", std::nan("")},
      {"infinity", "InternalRefValidMinutes", std::numeric_limits<double>::infinity()},
      {"NaN for a property's name", "WavelengthStop", std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string payload = payloadWith(c.name, c.value);
    const auto set = client.Request(target + "|SetPropertiesBin", &payload);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->first, 17);
    EXPECT_EQ(ok("Get Properties"), listed);
    EXPECT_EQ(ok("Get WavelengthStop"), "1531");
  }
  // A value of the list's own, as "Set" would take it, is taken.
  const std::string minutes = payloadWith("InternalRefValidMinutes", 5.0);
  const auto set = client.Request(target + "|SetPropertiesBin", &minutes);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->first, 0);
  EXPECT_EQ(ok("Get InternalRefValidMinutes"), "5");
  // So is a new value under a property's name; the property keeps its own.
  const std::string stop = payloadWith("WavelengthStop", 1545.0);
  const auto taken = client.Request(target + "|SetPropertiesBin", &stop);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->first, 0);
  EXPECT_NE(ok("Get Properties").find("WavelengthStop : 1545"), std::string::npos);
  EXPECT_EQ(ok("Get WavelengthStop"), "1531");
  const auto back = client.Request(target + "|SetPropertiesBin", &good);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, 0);
  EXPECT_EQ(ok("Get Properties"), listed);
  ok("DeActivate");
}

// The settings list of an application that has not run yet lacks the range's
// names. NaN under one of them is refused and changes nothing; a valid list
// sent after it is taken whole, and what it set is what the program saves at
// its end.
TEST(ServerSettingsList, NaNIsRefusedAndAValidListAfterItTakenAndSaved) {
  auto program = travo::e2e::StartEmulatedPmdProgram("settings-list-nan");
  ASSERT_TRUE(program->Started()) << program->Output();
  Travo_Disconnect();
  const std::string target = kPmdTarget;
  {
    RawClient client(program->Port());
    ASSERT_EQ(client.Read(16, std::chrono::seconds(30)), "#Server Ready.\r\n");
    const auto ok = [&](const std::string& command) {
      const auto answer = client.Request(target + "|" + command);
      EXPECT_TRUE(answer && answer->first == 0) << command;
      return answer ? answer->second : std::string();
    };
    const std::string good = ok("GetPropertiesBin");
    const std::string listed = ok("Get Properties");
    const std::string stopBefore = ok("Get WavelengthStop");
    CPropertyList list;
    ASSERT_EQ(SerializeFromBuffer(reinterpret_cast<const uint8_t*>(good.data()), good.size(), list), 0);
    ASSERT_EQ(list.Find("WavelengthStop"), nullptr) << listed;
    const auto payloadWith = [&list](double stop) {
      CPropertyList changed;
      changed.CopyFrom(list);
      changed.SetDouble("WavelengthStop", stop);
      changed.SetDouble("InternalRefValidMinutes", 7.0);
      std::vector<uint8_t> bytes;
      SerializeToBytes(changed, bytes);
      return std::string(bytes.begin(), bytes.end());
    };
    const std::string withNaN = payloadWith(std::nan(""));
    const auto refused = client.Request(target + "|SetPropertiesBin", &withNaN);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, 17);
    EXPECT_EQ(ok("Get Properties"), listed);

    const std::string valid = payloadWith(1545.0);
    const auto taken = client.Request(target + "|SetPropertiesBin", &valid);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, 0);
    EXPECT_EQ(ok("Get InternalRefValidMinutes"), "7");
    EXPECT_NE(ok("Get Properties").find("WavelengthStop : 1545"), std::string::npos);
    EXPECT_EQ(ok("Get WavelengthStop"), stopBefore);
  }
  ASSERT_EQ(program->Stop(), 0) << program->Output();
  // The saved settings hold the value the list took, as a number.
  CPropertyList saved;
  ASSERT_EQ(saved.LoadBinary((program->Root() / "common/Trevanor/travo_settings.cfg").string()), 0);
  std::vector<std::string> found;
  for (int i = 0; i < saved.GetCount(); ++i)
    if (const CPropertyList* section = saved.GetElement(i)->GetChildList())
      if (const CPropertyElement* element = section->Find("InternalRefValidMinutes"))
        found.push_back(const_cast<CPropertyElement*>(element)->FormatValue());
  EXPECT_EQ(found, std::vector<std::string>{"7"});
}

}  // namespace
