// Writes of the program's own that fail (a full disk, a folder gone): the
// settings, the history copy of a run, the recovery copy of an unsaved
// result. The user never asked for them, so nobody else tells of their loss.
#pragma once

#include <string>

namespace travo {

// kCount is the number of kinds, no kind itself.
enum class LostWrite { kSettings, kHistoryCopy, kRecoveryCopy, kCount };

// Tells the user where they look: the status bar says `text` every time
// (a remote client reads it as "StatusMessage"), and the first loss of each
// kind in a session also in a message box, shown on the GUI thread. Safe
// from any thread; the caller has not to hold a lock the GUI thread takes.
void TellLostWrite(LostWrite kind, const std::string& text);

// A loss of the session before, told at this start: the status bar says
// `text` and a box shows it once the event loop runs. It is not counted as
// a loss of this session, which still gets its own box.
void TellEarlierLostWrite(const std::string& text);

// How many losses of `kind` were told in this session.
int LostWriteCount(LostWrite kind);

// For tests: a new session, where nothing was told yet.
void ResetLostWrites();

}  // namespace travo
