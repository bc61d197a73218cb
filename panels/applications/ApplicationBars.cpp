#include "ApplicationBars.h"

#include "PanelBars.h"
#include "PreciseSOPBar.h"

namespace travo {

void RegisterApplicationBars() {
  // One line per bar class of panels/applications/.
  RegisterPreciseSOPBar();
}

}  // namespace travo
