// Arbitrary input into the PMD application's reference road: the first byte
// chooses what the rest is.
//   0: a property list (its stream form) handed to GetPolConSequence;
//   1: sizes and two tables of a controller sequence, built into a list;
//   2: the bytes as reference file 0000 in the data folder, loaded by
//      LoadAllReferences and by both single loaders; a loaded data set's
//      properties go to GetPolConSequence as a measurement would use them.
// A sequence the controller takes never holds more floats than the tables
// brought; the data-set list stays consistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmPMDAdvanced.h"
#include "DevicePolControllerGeneric.h"
#include "DriverGeneric.h"
#include "FuzzScratchFolder.h"
#include "PolControllerGeneric.h"
#include "PropertyList.h"
#include "services/AppDevices.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Keeps the size of what it is given and nothing else.
class CountingControllerDriver : public CDriverGeneric, public CDriverPolControllerGeneric {
 public:
  int SaveSequence(int rows, int columns, const float* orientation, const float* retardation) override {
    Check(rows > 0 && columns > 0 && orientation && retardation);
    floats = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    // Every float must be readable.
    volatile float sum = 0.0f;
    for (uint64_t i = 0; i < floats; ++i) sum = sum + orientation[i] + retardation[i];
    return 1;
  }
  uint64_t floats = 0;
};

class Controller : public CDevicePolControllerGeneric {
 public:
  Controller() {
    auto owned = std::make_unique<CountingControllerDriver>();
    driver = owned.get();
    m_pDriver = std::move(owned);
  }
  CountingControllerDriver* driver;
};

class Application : public CAlgorithmPMDAdvanced {
 public:
  void Bind(CDevicePolControllerGeneric* controller) { m_pPolController = controller; }
};

struct World {
  World() : folder(travo::fuzz::MakeScratchFolder("fuzz_pmd_references")) {
    devices.SetCommonDataFolder(folder.string() + "/");
    devices.AddDevice(&controller);
  }
  std::filesystem::path folder;
  travo::RecordingAppDevices devices;
  travo::ScopedAppDevices scope{devices};
  Controller controller;
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

uint64_t BytesOf(CPropertyList& list, const char* name) {
  std::vector<uint8_t> bytes;
  return list.GetBytes(name, bytes) ? bytes.size() : 0;
}

void Sequence(Application& app, CPropertyList& list) {
  World& world = TheWorld();
  world.controller.driver->floats = 0;
  const uint64_t available = std::min(BytesOf(list, "PolConSeq"), BytesOf(list, "PolConSeqRetard")) / sizeof(float);
  if (app.GetPolConSequence(list) == 1) Check(world.controller.driver->floats <= available);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  World& world = TheWorld();
  Application app;
  app.Bind(&world.controller);
  const uint8_t mode = data[0] % 3;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;

  if (mode == 0) {
    std::vector<uint8_t> copy(rest, rest + length);
    CMemFile file(copy.data(), static_cast<unsigned>(copy.size()));
    CArchive ar(&file, CArchive::load, 4096);
    CPropertyList list;
    try {
      if (list.SerializeStream(ar) != 0) return 0;
    } catch (const CException&) {
      return 0;
    }
    Sequence(app, list);
  } else if (mode == 1) {
    if (length < 18) return 0;
    double rows = 0.0, columns = 0.0;
    std::memcpy(&rows, rest, 8);
    std::memcpy(&columns, rest + 8, 8);
    const size_t split = std::min<size_t>((static_cast<size_t>(rest[16]) << 8 | rest[17]), length - 18);
    CPropertyList list;
    list.SetDouble("PolConSeqSize", rows);
    list.SetDouble("PolConSeqCols", columns);
    list.SetBytes("PolConSeq", rest + 18, split);
    list.SetBytes("PolConSeqRetard", rest + 18 + split, length - 18 - split);
    Sequence(app, list);
  } else {
    const std::string path = world.folder.string() + "/CAlgorithmPMDAdvancedRef0000.tvb";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(rest), static_cast<std::streamsize>(length));
    Check(app.LoadAllReferences() == 0);
    Check(app.GetDataSetCount() <= 1);
    for (int i = 0; i < app.GetDataSetCount(); ++i) {
      std::string title;
      app.GetMeasurementTitle(title, i);
      CPropertyList* properties = app.GetMeasurementProperties(i);
      Check(properties != nullptr);
      Sequence(app, *properties);
    }
    CMeasurementSOP record;
    app.LoadReference(&record, path);
    CMeasurementSeries series;
    app.LoadReferenceSeries(&series, path);
    std::remove(path.c_str());
  }
  app.Bind(nullptr);
  return 0;
}
