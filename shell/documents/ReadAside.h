// Reading a document's file away from the GUI thread. A file of hundreds of
// megabytes takes its time to read however it is read; while it is read on
// a worker thread, the GUI thread runs its event loop, so the windows, the
// command servers and the shutdown on a stop signal go on answering. The
// caller waits as for a modal dialog: the open returns with the document.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

class CStoredDoc;

namespace travo {

class WorkerThread;

// ReadDocumentAside's status when the GUI thread's event loops were ended
// while the file was read (the program is closing): the read was stopped
// and the document holds nothing.
inline constexpr int kReadAbandoned = -100;

// CStoredDoc::ReadFile of `path` on a worker thread, the GUI thread's events
// handled meanwhile; its status, or kReadAbandoned. Without an application
// object, or off the GUI thread, the file is read right here.
int ReadDocumentAside(CStoredDoc& document, const std::string& path);

// A step every read aside takes on its worker before it reads (the test
// probe holds reads there); empty: none. It returns once the worker is asked
// to stop at the latest.
void SetDocumentReadGate(std::function<void(WorkerThread&)> gate);

}  // namespace travo
