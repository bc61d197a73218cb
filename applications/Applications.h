// Registration of the measurement application classes.
#pragma once

namespace travo {

// Makes sure every application class of this library is linked into the
// program and registered for creation by its run-time class name (the
// catalogue and the device profile create applications by name). Called once
// from the program's start-up; calling it again does nothing more.
void RegisterApplications();

}  // namespace travo
