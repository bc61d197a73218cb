// Entry point of the Travo program. Until the application object and its
// main window exist, it says so and names the libraries that are built.
#include <cstdio>

#ifndef TRAVO_BUILT_LIBRARIES
#define TRAVO_BUILT_LIBRARIES ""
#endif

int main() {
  std::printf(
      "Travo's window is not built yet: the application object and the main frame come later.\n"
      "Built so far: %s\n",
      TRAVO_BUILT_LIBRARIES);
  return 0;
}
