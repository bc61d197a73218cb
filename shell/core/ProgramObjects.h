// The program-wide objects that exist for the whole run, built by main
// before anything else in this order and destroyed in the reverse order:
//   1. the numeric engine bridge (TheMatlabEngine(), installed as
//      travo::NumericEngine());
//   2. the serial multimeter CDMM3850;
//   3. the application log g_GlobalProtocol (a static of its own; listed
//      for its place in the order);
//   4. the global remote device, created by its class name
//      "CDeviceRemoteCatcherGlobal" (null while that class is not linked in);
//   5. the application object CTrevanorApp, with its services installed and
//      the multimeter, the global remote device and the report settings
//      handed to it;
//   6. the GPIB session through a USB instrument (TheVelkGpibMaster());
//   7. the report settings list;
//   8. the telnet server's current target, initially "CompTest*".
// Other parts add theirs where they belong in this order.
#pragma once

#include <memory>
#include <string>

#include "PropertyList.h"
#include "SerialDrivers.h"
#include "TrevanorApp.h"

class CMatlabEngine;
class CVelkGpibMaster;

namespace travo {

class ProgramObjects {
 public:
  ProgramObjects();
  ~ProgramObjects();
  ProgramObjects(const ProgramObjects&) = delete;
  ProgramObjects& operator=(const ProgramObjects&) = delete;

  CMatlabEngine& Engine() { return *m_engine.engine; }
  CDMM3850& Multimeter() { return *m_multimeter; }
  // Null while the global remote device's class is not linked in.
  CObject* GlobalRemoteDevice() { return m_globalRemote.get(); }
  CTrevanorApp& App() { return *m_app; }
  CVelkGpibMaster& GpibMaster() { return *m_gpibMaster; }
  CPropertyList& ReportSettings() { return *m_reportSettings; }
  std::string& TelnetTarget() { return m_telnetTarget; }

 private:
  // Installs the engine as travo::NumericEngine() for its life.
  struct EngineBinding {
    EngineBinding();
    ~EngineBinding();
    CMatlabEngine* engine;
  };

  EngineBinding m_engine;
  std::unique_ptr<CDMM3850> m_multimeter;
  std::unique_ptr<CObject> m_globalRemote;
  std::unique_ptr<CTrevanorApp> m_app;
  CVelkGpibMaster* m_gpibMaster;
  std::unique_ptr<CPropertyList> m_reportSettings;
  std::string m_telnetTarget;
};

}  // namespace travo
