#include "EngineBackend.h"

#include "MatlabLibraryEngine.h"
#include "OctaveEngine.h"
#include "services/AppLog.h"

namespace travo {

std::unique_ptr<IEngineBackend> OpenEngineBackend() {
  std::unique_ptr<IEngineBackend> engine;
  if (MatlabLibraryEngine::IsInstalled()) engine = MatlabLibraryEngine::Start();
  if (!engine) engine = OctaveEngine::Start();
  if (engine) AppLog().LogInfo("Numeric engine started: " + engine->Describe(), __FILE__, __LINE__);
  return engine;
}

}  // namespace travo
