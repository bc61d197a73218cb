/*
 * Builds the program-wide objects in member order and hands them to the application object before
 * its services are installed. The destructor takes the report settings back first, because members
 * die in reverse order and that list goes before the application that was given it.
 */
#include "ProgramObjects.h"

#include "GlobalProtocol.h"
#include "MatlabEngine.h"
#include "NumericEngine.h"
#include "VelkGpibMaster.h"

namespace travo {

ProgramObjects::EngineBinding::EngineBinding() : engine(&TheMatlabEngine()) { SetNumericEngine(engine); }

ProgramObjects::EngineBinding::~EngineBinding() {
  // An engine installed by someone else in the meantime is left in place.
  if (&NumericEngine() == engine) SetNumericEngine(nullptr);
}

ProgramObjects::ProgramObjects()
    : m_multimeter(std::make_unique<CDMM3850>()),
      m_globalRemote(CRuntimeClass::CreateObject("CDeviceRemoteCatcherGlobal")),
      m_app(std::make_unique<CTrevanorApp>()),
      m_gpibMaster(&TheVelkGpibMaster()),
      m_reportSettings(std::make_unique<CPropertyList>()),
      m_telnetTarget("CompTest*") {
  (void)g_GlobalProtocol;
  m_app->SetMultimeter(m_multimeter.get());
  m_app->SetGlobalRemote(m_globalRemote.get());
  m_app->SetReportSettings(m_reportSettings.get());
  m_app->InstallServices();
}

ProgramObjects::~ProgramObjects() {
  // The application lets go of what is destroyed before it.
  m_app->SetReportSettings(nullptr);
  m_telnetTarget.clear();
}

}  // namespace travo
