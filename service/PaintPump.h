// Lets the pending repaints through during a long transfer on the GUI thread,
// and nothing else: no input and no timers run meanwhile.
#pragma once

namespace travo {

// With `waitCursor` the wait cursor shows while the repaints run.
void PumpPaintMessages(bool waitCursor = false);

}  // namespace travo
