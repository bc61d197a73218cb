// Entry point of the Travo program. The program-wide objects are built
// first and destroyed last; until the main window exists, the program says
// so and names the libraries that are built.
#include <cstdio>

#include "ProgramObjects.h"

#ifndef TRAVO_BUILT_LIBRARIES
#define TRAVO_BUILT_LIBRARIES ""
#endif

int main() {
  travo::ProgramObjects objects;
  std::printf(
      "Travo's window is not built yet: the application object stands, the main frame comes later.\n"
      "Built so far: %s\n",
      TRAVO_BUILT_LIBRARIES);
  return 0;
}
