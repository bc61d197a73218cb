#include "ApplicationBars.h"

#include "PanelBars.h"

namespace travo {

void RegisterApplicationBars() {
  // One line per bar class of panels/applications/.
}

}  // namespace travo
