// What the remote client application takes over from a server's application:
// the plot and control-bar lists a server answers ("Get PlotInfo", "Get
// DialogBarInfo"), turned into a plan of plots, records and bars to make
// locally. Plain functions over a small registry interface, so the peer's
// texts are checked without sockets or windows.
//
// Both lists are ";"-separated items in groups of six:
//   plot: name; type; option; view id; record key; record class name
//   bar:  name; second text; bar class name; docking style; docking side;
//         visible-at-start flag
// Empty items keep their place, so an empty class name never shifts the
// items behind it into the wrong fields. Only complete groups count; a
// ragged tail adds nothing and is noted. Classes named by the peer are taken
// only when the registry knows them as the expected kind.
#pragma once

#include <string>
#include <vector>

namespace travo::mirror {

inline constexpr int kGroupSize = 6;
// At most this many plots and bars are taken from one server: each plot is
// listed in the device tree by an 8-bit index, and each bar is a window.
inline constexpr int kMaxPlots = 256;
inline constexpr int kMaxBars = 256;

struct PlotEntry {
  std::string name;
  unsigned type = 0;
  unsigned option = 0;
  unsigned viewId = 0;
  std::string recordKey;
  std::string recordClass;
};

struct BarEntry {
  std::string name;
  std::string second;  // kept, not used
  std::string barClass;
  unsigned dockingStyle = 0;
  unsigned dockingSide = 0;
  unsigned visibleAtStart = 0;
};

// The items of a ";"-separated list, empty ones in place; an empty text has
// none.
std::vector<std::string> SplitItems(const std::string& text);

// The complete groups of six (at most `limit`); `dropped` gets the number of
// items behind the last complete group.
std::vector<PlotEntry> ParsePlotInfo(const std::string& text, int limit, int& dropped);
std::vector<BarEntry> ParseDialogBarInfo(const std::string& text, int limit, int& dropped);

// What the mirroring step may create, by the class names a peer sends.
class IMirrorRegistry {
 public:
  virtual ~IMirrorRegistry() = default;
  // A registered, creatable measurement record class.
  virtual bool IsRecordClass(const std::string& className) = 0;
  // A control-bar class with a registered factory.
  virtual bool IsBarClass(const std::string& className) = 0;
};

// The program's class registry and bar factories.
IMirrorRegistry& ProgramMirrorRegistry();

struct MirrorPlan {
  struct Record {
    std::string key;
    std::string className;
  };
  std::vector<PlotEntry> plots;
  // Per plot: its index in `records`, or -1 when the plot has no record.
  std::vector<int> recordOfPlot;
  // One per distinct record key whose class is a record class.
  std::vector<Record> records;
  std::vector<BarEntry> bars;
  // What was left out, one line each, for the log.
  std::vector<std::string> notes;
};

// Plans the plots and bars of a server that reported `plotNum` plots and the
// two lists. Plots are the first min(plotNum, complete plot groups, kMaxPlots)
// groups; plots with the same record key share one record; a record key
// whose class is unknown or no record class gives its plot no record. Bars
// whose class has no factory are left out.
MirrorPlan PlanMirror(int plotNum, const std::string& plotInfo, const std::string& barInfo, IMirrorRegistry& registry);

// Whether the server runs on this machine: the text begins with "127.0", or
// with "localhost" in any letter case.
bool IsLocalServer(const std::string& server);

// The binary settings file of the application whose settings section is
// `section`: the common data folder, the section with every "\" made "_",
// then "Remote.cfg".
std::string RemoteSettingsFile(const std::string& commonDataFolder, const std::string& section);

}  // namespace travo::mirror
