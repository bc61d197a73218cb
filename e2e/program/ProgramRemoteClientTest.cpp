// The remote client through two shipped programs, as a user runs it on one
// machine: the first Travo (the server) holds the emulated instruments and
// the PMD/PDL/Loss application, its command server on; the second Travo is
// started with the same port, finds it taken and runs without a server of
// its own, and its "Remote Control Client" connects to the first. Both are
// driven over their local sockets, since the client holds the server's one
// TCP session while it is active. What is checked is what the client's user
// sees: the records behind its mirrored plots, the server's state after the
// client leaves, and the words for what went wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LocalProgram.h"
#include "MeasurementPMD.h"
#include "MeasurementSOP.h"
#include "ProgramRecords.h"
#include "RunningProgram.h"

namespace {

using travo::e2e::Answer;
using travo::e2e::RunningProgram;
using travo::e2e::SettingsFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kClient = "Remote Client1";

// The plots a PlotInfo text lists: name and record class, in order.
struct Plot {
  std::string name;
  std::string className;
};

std::vector<Plot> ParsePlots(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ';')) items.push_back(item);
  std::vector<Plot> plots;
  for (size_t i = 0; i + 6 <= items.size(); i += 6) plots.push_back({items[i], items[i + 5]});
  return plots;
}

// The Samples field of the PMD family's bar, which the client mirrors.
constexpr int kSamplesField = 1134;

class ProgramRemoteClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short folder names: a local socket's path holds at most 107 bytes.
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::path(tmp ? tmp : "/tmp");
    ASSERT_LT(travo::e2e::LocalSocketOf(root / "s").size(), 108u) << "the test's folder is too deep for a socket";
    // Each test starts from fresh profiles: the client keeps its "Target"
    // in a file of its own.
    for (const char* folder : {"s", "c"}) fs::remove_all(root / folder);

    SettingsFile serverSettings;
    travo::e2e::EmulatedInstruments(serverSettings, m_ServerClass, m_ServerNumber);
    m_Server = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root / "s", serverSettings, std::vector<std::string>{},
                                                travo::e2e::LocalReach());
    ASSERT_TRUE(m_Server->Started()) << m_Server->Output();

    // The client program's remote client keeps its defaults: the server on
    // 127.0.0.1, the target "CompTest*".
    SettingsFile clientSettings;
    clientSettings.Int("Options", "ModeRemoteActivated", 1);
    clientSettings.Device("CAlgorithmRemote", "1");
    m_Client = std::make_unique<RunningProgram>(TRAVO_PROGRAM, root / "c", clientSettings, std::vector<std::string>{},
                                                travo::e2e::LocalReach(m_Server->Port()));
    ASSERT_TRUE(m_Client->Started()) << m_Client->Output();
  }

  Answer ToServer(const std::string& command) const {
    return travo::e2e::SendLocal(m_Server->Root(), m_ServerTarget, command);
  }
  Answer ToClient(const std::string& command) const {
    return travo::e2e::SendLocal(m_Client->Root(), kClient, command);
  }
  std::string Property(const Answer& answer) const {
    return answer.status == 0 ? answer.reply : "(" + std::to_string(answer.status) + ")";
  }

  // One run of the server's application, done once its result plot holds
  // rows up to the sweep's end at `stop` nm and it is idle.
  void RunOnServer(CMeasurementPMD& result, double stop) {
    ASSERT_EQ(ToServer("SingleMeasurement").status, 0);
    const bool done = travo::e2e::Eventually(
        [&] {
          return travo::e2e::ReadRecord(result, CMeasurementPMD::kTypeFull, ToServer("MeasurementGet 1").reply) &&
                 result.GetRowCount() > 0 && std::fabs(result.GetRowFloat(result.GetRowCount() - 1, 0) - stop) < 1.0 &&
                 Property(ToServer("Get Busy")) == "0";
        },
        90s);
    ASSERT_TRUE(done) << "no result within 90 s\n" << m_Server->Output();
  }

  // Whether the client's plot `plot` holds a PMD record equal to `expected`
  // in its rows: wavelength, DGD, PDL and power.
  bool ClientShows(int plot, const CMeasurementPMD& expected) const {
    CMeasurementPMD shown;
    if (!travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull,
                                ToClient("MeasurementGet " + std::to_string(plot)).reply))
      return false;
    const int rows = expected.GetRowCount();
    if (shown.GetRowCount() != rows || rows == 0) return false;
    for (int row = 0; row < rows; ++row)
      for (int column : {0, 1, 3, 4}) {
        // A value the evaluation left undefined stays so.
        const float a = shown.GetRowFloat(row, column), b = expected.GetRowFloat(row, column);
        if (a != b && !(std::isnan(a) && std::isnan(b))) return false;
      }
    return true;
  }

  // Whether the client's output or log holds `text`: the log is written
  // behind the command's answer, later on a loaded machine.
  bool ClientSaid(const std::string& text) const {
    return travo::e2e::Eventually([&] { return m_Client->Output().find(text) != std::string::npos; }, 20s);
  }

  // Whether the client's plot `plot` shows a SOP record equal to `expected`
  // in its Stokes rows.
  bool ClientShowsSop(int plot, const CMeasurementSOP& expected) const {
    CMeasurementSOP shown;
    if (!travo::e2e::ReadRecord(shown, 1, ToClient("MeasurementGet " + std::to_string(plot)).reply)) return false;
    const int rows = expected.GetRowCount();
    if (shown.GetRowCount() != rows || rows == 0) return false;
    for (int row = 0; row < rows; ++row) {
      const CStokesVector a = shown.GetStokes(row), b = expected.GetStokes(row);
      if (a.S0 != b.S0 || a.S1 != b.S1 || a.S2 != b.S2 || a.S3 != b.S3) return false;
    }
    return true;
  }

  // Whether the client's plot `plot` shows a PMD record, of whichever kind,
  // equal to `expected` in its wavelengths and DGD.
  bool ClientShowsPmdOfKind(int plot, const CMeasurementPMD& expected) const {
    const std::string bytes = ToClient("MeasurementGet " + std::to_string(plot)).reply;
    CMeasurementPMD shown;
    const int type = expected.GetMeasurementType();
    if (!travo::e2e::ReadRecord(shown, type, bytes) || shown.GetMeasurementType() != type) return false;
    const int rows = expected.GetRowCount();
    if (shown.GetRowCount() != rows || rows == 0) return false;
    for (int row = 0; row < rows; ++row)
      for (int column : {0, 1}) {
        const float a = shown.GetRowFloat(row, column), b = expected.GetRowFloat(row, column);
        if (a != b && !(std::isnan(a) && std::isnan(b))) return false;
      }
    return true;
  }

  // The server's application: its class, the number its settings give its
  // target name (empty: a fresh name, as for an application added in the
  // program) and the target the tests send to.
  std::string m_ServerClass = "CAlgorithmPDL";
  std::string m_ServerNumber = "1";
  std::string m_ServerTarget = "CompTest1";
  std::unique_ptr<RunningProgram> m_Server;
  std::unique_ptr<RunningProgram> m_Client;
};

// The server runs the legacy PMD application, whose plots all show its PMD
// result, plot 0 among them.
class ProgramRemoteClientOfLegacy : public ProgramRemoteClient {
 protected:
  ProgramRemoteClientOfLegacy() {
    m_ServerClass = "CAlgorithmPMDAdvanced";
    m_ServerTarget = "CompTstLegacy1";
  }
};

// The server runs SOP Sweep added as an application of its own, which
// gives it a fresh target name (its key word and five digits); the client
// reaches it by the target form the documentation gives, "SOPSweep*".
class ProgramRemoteClientOfSopSweep : public ProgramRemoteClient {
 protected:
  ProgramRemoteClientOfSopSweep() {
    m_ServerClass = "CAlgorithmSOPSweep";
    m_ServerNumber = "";
    m_ServerTarget = "SOPSweep*";
  }
};

TEST_F(ProgramRemoteClient, ClientShowsTheServersRecordsAndLeavesItsApplicationAsItFoundIt) {
  ASSERT_EQ(ToServer("Activate").status, 0) << m_Server->Output();
  CMeasurementPMD first;
  ASSERT_NO_FATAL_FAILURE(RunOnServer(first, 1550.0));

  ASSERT_EQ(ToClient("Activate").status, 0) << m_Client->Output();
  EXPECT_EQ(Property(ToClient("Get Active")), "1");
  EXPECT_EQ(Property(ToClient("Get Name")), "Remote Client (127.0.0.1)");

  // The server's plots, one by one, with the same kinds of record.
  const std::vector<Plot> serverPlots = ParsePlots(Property(ToServer("Get PlotInfo")));
  const std::vector<Plot> clientPlots = ParsePlots(Property(ToClient("Get PlotInfo")));
  ASSERT_GE(serverPlots.size(), 4u);
  ASSERT_EQ(clientPlots.size(), serverPlots.size());
  for (size_t i = 0; i < serverPlots.size(); ++i) {
    EXPECT_EQ(clientPlots[i].name, serverPlots[i].name) << i;
    EXPECT_EQ(clientPlots[i].className, serverPlots[i].className) << i;
  }
  ASSERT_EQ(clientPlots[0].className, "CMeasurementSOP");
  ASSERT_EQ(clientPlots[1].className, "CMeasurementPMD");

  // The first poll fetches every plot: the result plots show the server's
  // result over the swept range, the live plot a light state of finite
  // Stokes values and power, not an empty sphere.
  ASSERT_TRUE(travo::e2e::Eventually([&] { return ClientShows(1, first); }, 30s)) << m_Client->Output();
  CMeasurementPMD shown;
  ASSERT_TRUE(travo::e2e::ReadRecord(shown, CMeasurementPMD::kTypeFull, ToClient("MeasurementGet 1").reply));
  for (int row = 0; row < shown.GetRowCount(); ++row) {
    SCOPED_TRACE(row);
    const float nm = shown.GetRowFloat(row, 0), dgd = shown.GetRowFloat(row, 1), pdl = shown.GetRowFloat(row, 3);
    EXPECT_GE(nm, 1523.0f - 0.01f);
    EXPECT_LE(nm, 1550.0f + 0.01f);
    ASSERT_TRUE(std::isfinite(dgd) && std::isfinite(pdl));
    EXPECT_GE(dgd, 0.0f);
  }
  for (size_t plot = 2; plot < clientPlots.size(); ++plot)
    if (clientPlots[plot].className == "CMeasurementPMD") {
      EXPECT_TRUE(ClientShows(static_cast<int>(plot), first)) << plot;
    }
  CMeasurementSOP live;
  ASSERT_TRUE(travo::e2e::ReadRecord(live, 1, ToClient("MeasurementGet 0").reply));
  ASSERT_GT(live.GetRowCount(), 0);
  const CStokesVector stokes = live.GetStokes(0);
  EXPECT_GT(stokes.S0, 0.0f);
  for (float s : {stokes.S1, stokes.S2, stokes.S3}) EXPECT_TRUE(std::isfinite(s));

  // A shorter sweep run on the server while the client watches reaches the
  // client's result plots by the next polls.
  ASSERT_EQ(ToServer("Set WavelengthStop,1540").status, 0);
  CMeasurementPMD second;
  ASSERT_NO_FATAL_FAILURE(RunOnServer(second, 1540.0));
  EXPECT_TRUE(travo::e2e::Eventually([&] { return ClientShows(1, second); }, 30s)) << m_Client->Output();

  // Leaving: the server's application was active before the client came,
  // so it stays so; the server serves the next client.
  // (A deactivation is refused with 85 while the client's own code runs,
  // a poll waiting for the server.)
  int left = -1;
  ASSERT_TRUE(travo::e2e::Eventually([&] { return (left = ToClient("DeActivate").status) != 85; }, 30s));
  ASSERT_EQ(left, 0);
  EXPECT_EQ(Property(ToClient("Get Active")), "0");
  EXPECT_EQ(Property(ToServer("Get Active")), "1");
  EXPECT_EQ(m_Server->Send("Global", "Echo free").reply, "free");
}

// The client's program is a second Travo on the server's port: it runs
// without a command server of its own, and says so where the user looks,
// not only in its log.
TEST_F(ProgramRemoteClient, TheSecondProgramSaysItsCommandServerIsNotRunning) {
  const Answer bar = travo::e2e::SendLocal(m_Client->Root(), "TestProbe", "StatusBar", 5000);
  ASSERT_EQ(bar.status, 0);
  EXPECT_EQ(bar.reply.rfind("The command server is not running (port " + std::to_string(m_Server->Port()), 0), 0u)
      << bar.reply;
  EXPECT_NE(m_Client->Output().find("The remote-control server did not start"), std::string::npos);
  // The first program's server is the one that answers on the port.
  EXPECT_EQ(m_Server->Send("Global", "Echo first").reply, "first");
}

TEST_F(ProgramRemoteClient, WhatTheClientCannotDoItSaysAndTheServerStaysAsItWas) {
  // The server's application is not active; nobody is there to answer
  // "Activate now ?", which counts as No: nothing is switched on there.
  EXPECT_EQ(ToClient("Activate").status, 87);
  EXPECT_EQ(Property(ToClient("Get Active")), "0");
  EXPECT_EQ(Property(ToServer("Get Active")), "0");
  EXPECT_TRUE(ClientSaid("Application not active on server machine.")) << m_Client->Output();

  // A target no application of the server matches is said in words.
  ASSERT_EQ(ToClient("Set Target,Nothing*").status, 0);
  EXPECT_NE(ToClient("Activate").status, 0);
  EXPECT_EQ(Property(ToClient("Get Active")), "0");
  EXPECT_TRUE(ClientSaid("No application on the server 127.0.0.1 matches the target \"Nothing*\"."))
      << m_Client->Output();

  // Activated from the browse tree, as a user does, the client's words are
  // all the user gets: no error box with a bare code follows them. The
  // tree's command has run once the program answers the next request.
  const auto said = [this] {
    const std::string output = m_Client->Output();
    int times = 0;
    for (size_t at = output.find("No application on the server"); at != std::string::npos;
         at = output.find("No application on the server", at + 1))
      ++times;
    return times;
  };
  const int before = said();
  ASSERT_EQ(travo::e2e::SendLocal(m_Client->Root(), "TestProbe", "BrowseTreeDoubleClick Remote Client*").status, 0);
  ASSERT_TRUE(travo::e2e::Eventually([&] { return said() > before; }, 30s)) << m_Client->Output();
  EXPECT_EQ(Property(ToClient("Get Active")), "0");
  EXPECT_EQ(m_Client->Output().find("Instrument not opened"), std::string::npos) << m_Client->Output();

  // Neither attempt kept the server's one session.
  EXPECT_EQ(m_Server->Send("Global", "Echo free").reply, "free");
}

// A PMD result on the server's plot 0 reaches the client's plot 0 as it is
// there, of whichever kind (full or basic): not an empty plot over a fetch
// that "succeeded".
TEST_F(ProgramRemoteClientOfLegacy, ClientShowsThePmdResultOfThePlotsOfTheServer) {
  ASSERT_EQ(ToServer("Activate").status, 0) << m_Server->Output();
  ASSERT_EQ(ToServer("SingleMeasurement").status, 0);
  // The kind of result the bytes hold, 0 for none with rows.
  const auto pmdResult = [](CMeasurementPMD& record, const Answer& answer) {
    for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic})
      if (answer.status == 0 && travo::e2e::ReadRecord(record, type, answer.reply) &&
          record.GetMeasurementType() == type && record.GetRowCount() > 10)
        return type;
    return 0;
  };
  CMeasurementPMD result;
  int type = 0;
  ASSERT_TRUE(travo::e2e::Eventually(
      [&] {
        return (type = pmdResult(result, ToServer("MeasurementGet 0"))) != 0 && Property(ToServer("Get Busy")) == "0";
      },
      90s))
      << "no result on the server within 90 s\n"
      << m_Server->Output();
  ASSERT_NE(pmdResult(result, ToServer("MeasurementGet 0")), 0);

  ASSERT_EQ(ToClient("Set Target,CompTstLegacy*").status, 0);
  ASSERT_EQ(ToClient("Activate").status, 0) << m_Client->Output();
  CMeasurementPMD shown;
  EXPECT_TRUE(travo::e2e::Eventually(
      [&] {
        return pmdResult(shown, ToClient("MeasurementGet 0")) == type && shown.GetRowCount() == result.GetRowCount();
      },
      30s))
      << m_Client->Output();
  for (int row = 0; row < shown.GetRowCount(); row += std::max(1, shown.GetRowCount() / 10)) {
    SCOPED_TRACE(row);
    EXPECT_EQ(shown.GetRowFloat(row, 0), result.GetRowFloat(row, 0));
    EXPECT_EQ(shown.GetRowFloat(row, 1), result.GetRowFloat(row, 1));
  }
  EXPECT_EQ(m_Client->Output().find("could not be read"), std::string::npos) << m_Client->Output();
  std::printf("[ remote   ] the server's plot 0 held a PMD result of type %d with %d rows\n", type,
              result.GetRowCount());
  int left = -1;
  ASSERT_TRUE(travo::e2e::Eventually([&] { return (left = ToClient("DeActivate").status) != 85; }, 30s));
  EXPECT_EQ(left, 0);
}

// Runs measured on the server while the client watches reach the client's
// plots: the legacy application's plots show its sweep record until its
// first PMD result, and then that result, which the client must show in
// the same kind.
TEST_F(ProgramRemoteClientOfLegacy, ResultsMeasuredWhileTheClientWatchesReachItsPlots) {
  ASSERT_EQ(ToServer("Activate").status, 0) << m_Server->Output();
  ASSERT_EQ(ToClient("Set Target,CompTstLegacy*").status, 0);
  ASSERT_EQ(ToClient("Activate").status, 0) << m_Client->Output();
  ASSERT_EQ(ToServer("SingleMeasurement").status, 0);
  // The server's result, of the kind its bytes hold; each kind is tried on
  // a fresh record, so rows of an earlier reading never count.
  std::unique_ptr<CMeasurementPMD> result;
  const auto serverResult = [&] {
    const Answer answer = ToServer("MeasurementGet 0");
    for (int type : {CMeasurementPMD::kTypeFull, CMeasurementPMD::kTypeBasic}) {
      auto read = std::make_unique<CMeasurementPMD>();
      if (answer.status == 0 && travo::e2e::ReadRecord(*read, type, answer.reply) &&
          read->GetMeasurementType() == type && read->GetRowCount() > 10) {
        result = std::move(read);
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(travo::e2e::Eventually([&] { return serverResult() && Property(ToServer("Get Busy")) == "0"; }, 90s))
      << "no result on the server within 90 s\n"
      << m_Server->Output();
  ASSERT_TRUE(serverResult());
  const std::vector<Plot> plots = ParsePlots(Property(ToClient("Get PlotInfo")));
  ASSERT_FALSE(plots.empty());
  for (size_t plot = 0; plot < plots.size(); ++plot) {
    SCOPED_TRACE(plots[plot].name);
    EXPECT_TRUE(travo::e2e::Eventually([&] { return ClientShowsPmdOfKind(static_cast<int>(plot), *result); }, 30s))
        << m_Client->Output();
  }
  EXPECT_EQ(m_Client->Output().find("could not be read"), std::string::npos) << m_Client->Output();
  int left = -1;
  ASSERT_TRUE(travo::e2e::Eventually([&] { return (left = ToClient("DeActivate").status) != 85; }, 30s));
  EXPECT_EQ(left, 0);
}

TEST_F(ProgramRemoteClientOfSopSweep, EachSweepOfTheServerReachesTheClientsPlots) {
  const std::string names = travo::e2e::SendLocal(m_Server->Root(), "Global", "Dir SOPSweep*").reply;
  ASSERT_TRUE(std::regex_match(names, std::regex(R"(SOPSweep\d{5})"))) << names;
  ASSERT_EQ(ToServer("Activate").status, 0) << m_Server->Output();
  for (const char* command : {"Set WavelengthStart,1523", "Set WavelengthStop,1550"})
    ASSERT_EQ(ToServer(command).status, 0) << command;
  ASSERT_EQ(ToClient("Set Target,SOPSweep*").status, 0);
  ASSERT_EQ(ToClient("Activate").status, 0) << m_Client->Output();
  const std::vector<Plot> plots = ParsePlots(Property(ToClient("Get PlotInfo")));
  ASSERT_GE(plots.size(), 2u);

  // Two sweeps, the second shorter: each one reaches every plot of the
  // client as the server holds it.
  for (const double stop : {1550.0, 1540.0}) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(ToServer("Set WavelengthStop," + std::to_string(stop)).status, 0);
    ASSERT_EQ(ToServer("SingleMeasurement").status, 0);
    CMeasurementSOP sweep;
    ASSERT_TRUE(travo::e2e::Eventually(
        [&] {
          return travo::e2e::ReadRecord(sweep, 1, ToServer("MeasurementGet 0").reply) && sweep.GetRowCount() > 10 &&
                 std::fabs(sweep.GetProperties().GetDouble("WavelengthStop", 0.0) - stop) < 0.5 &&
                 Property(ToServer("Get Busy")) == "0";
        },
        90s))
        << "no sweep on the server within 90 s\n"
        << m_Server->Output();
    ASSERT_TRUE(travo::e2e::ReadRecord(sweep, 1, ToServer("MeasurementGet 0").reply));
    for (size_t plot = 0; plot < plots.size(); ++plot) {
      SCOPED_TRACE(plots[plot].name);
      ASSERT_EQ(plots[plot].className, "CMeasurementSOP");
      EXPECT_TRUE(travo::e2e::Eventually([&] { return ClientShowsSop(static_cast<int>(plot), sweep); }, 30s))
          << m_Client->Output();
    }
    const CStokesVector first = sweep.GetStokes(0);
    EXPECT_GT(first.S0, 0.0f);
    for (float value : {first.S1, first.S2, first.S3}) EXPECT_TRUE(std::isfinite(value));
    // The client's bar shows the sweep's sample count as the server's bar
    // does: it stayed 0, its refresh coming while the client's next request
    // to the server waited.
    const std::string samples = Property(ToServer("Get Samples"));
    ASSERT_NE(samples, "0");
    std::string shown;
    EXPECT_TRUE(travo::e2e::Eventually(
        [&] {
          shown =
              travo::e2e::SendLocal(m_Client->Root(), "TestProbe", "FieldText " + std::to_string(kSamplesField)).reply;
          return shown == samples;
        },
        30s))
        << "the client's Samples field shows " << shown << ", the server's " << samples;
  }
  int left = -1;
  ASSERT_TRUE(travo::e2e::Eventually([&] { return (left = ToClient("DeActivate").status) != 85; }, 30s));
  EXPECT_EQ(left, 0);
}

// A script that reaches a program the moment its local socket takes
// commands finds the applications of its settings there: its command waits
// until the program has set itself up instead of being answered as for an
// unknown target (100). The client application is the last of the devices
// the program makes, after the instruments it activates; a script asks for
// it over and over from before the program listens until it is up.
TEST(ProgramLocalSocket, ACommandDuringTheStartFindsTheApplicationsOfTheSettings) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(tmp ? tmp : "/tmp") / "e";
  fs::remove_all(root);
  SettingsFile settings;
  travo::e2e::EmulatedInstruments(settings, "CAlgorithmRemote", "1");
  std::vector<Answer> answers;
  std::atomic<bool> up{false};
  std::thread script([&] {
    while (!up.load()) {
      const Answer answer = travo::e2e::SendLocal(root, kClient, "Get Active");
      if (answer.status != 109) answers.push_back(answer);  // 109: not listening yet
      std::this_thread::yield();
    }
  });
  RunningProgram program(TRAVO_PROGRAM, root, settings, {}, travo::e2e::LocalReach());
  up = true;
  script.join();
  ASSERT_TRUE(program.Started()) << program.Output();
  ASSERT_FALSE(answers.empty());
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.reply, "0");
  }
}

}  // namespace
