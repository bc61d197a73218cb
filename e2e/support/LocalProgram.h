// A shipped program driven over its local command socket instead of its TCP
// command server: the way to drive a program whose TCP server is taken by
// another client (a remote client holds it while it is active) or that runs
// without one (a second Travo on one machine). Link travo_shell_remote.
#pragma once

#include <string>

#include "LocalCommandServer.h"
#include "RunningProgram.h"

namespace travo::e2e {

// The local socket of a program started under `root`: its runtime folder's.
inline std::string LocalSocketOf(const fs::path& root) { return (root / "run" / "travo" / "TravoServer").string(); }

// One command to `target` of the program under `root`, over its socket.
inline Answer SendLocal(const fs::path& root, const std::string& target, const std::string& command,
                        int timeoutMs = 60000) {
  Answer answer;
  answer.status = travo::SendLocalRequest(target + "|" + command, travo::remote::kFrameReplyWanted, &answer.reply,
                                          LocalSocketOf(root), timeoutMs);
  return answer;
}

// The program under `root` opens `file` as File > Open does, asked over its
// socket as another program of the user asks it: 0 when it opened, 79 or 69
// with the program's words in `reply` when it did not or opened it damaged.
inline int OpenLocal(const fs::path& root, const fs::path& file, std::string& reply, int timeoutMs = 60000) {
  return travo::SendLocalRequest(travo::MakeOpenCommand(file.string()),
                                 travo::remote::kFrameReplyWanted | travo::remote::kFrameShellCommand, &reply,
                                 LocalSocketOf(root), timeoutMs);
}

// Reached over the local socket: up once it answers there; its TCP port is
// `port` (0: a free one of its own).
inline RunningProgram::Reach LocalReach(int port = 0) {
  RunningProgram::Reach reach;
  reach.port = port;
  reach.answers = [](const fs::path& root) { return SendLocal(root, "Global", "Echo ready", 2000).status == 0; };
  return reach;
}

}  // namespace travo::e2e
