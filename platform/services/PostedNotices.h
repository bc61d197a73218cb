// Boxes that show once no code that raised them runs.
//
// A notice raised inside a command, a start, a tick or a file's open would
// hold that code (and the client waiting for its answer) until someone
// clicks it. Its owner keeps it here instead: the showing is posted, and
// when it runs the owner's gate says whether the boxes show now, wait for
// the owner to post again (its own code still runs further up the stack, or
// another open reads), or are dropped (the owner was deactivated). GUI
// thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace travo {

// Which notices a PostedNotices keeps.
struct PostedNoticeRules {
  // A text that waits already is not kept again: a repeated run that fails
  // alike on every round asks once.
  bool onceEach = false;
  // At most this many wait, the oldest going first; 0 keeps every one.
  std::size_t mostKept = 0;
};

class PostedNotices {
 public:
  enum class Gate { kShow, kHold, kDrop };
  using Rules = PostedNoticeRules;
  using ShowBox = std::function<void(const std::string& text, unsigned flags)>;
  using AskGate = std::function<Gate()>;
  using Poster = std::function<void(std::function<void()>)>;

  // `gate` is asked before each box; `post` queues the showing behind the
  // events waiting now (GuiDispatcher().Post when empty).
  PostedNotices(ShowBox show, AskGate gate, Rules rules = {}, Poster post = {});
  // A showing posted before, or a box of it still up, finds its owner gone
  // and does nothing more.
  ~PostedNotices();
  PostedNotices(const PostedNotices&) = delete;
  PostedNotices& operator=(const PostedNotices&) = delete;

  // Keeps `text` (unless the rules refuse it) and posts the showing.
  void Add(const std::string& text, unsigned flags = 0);
  // Posts the showing when boxes wait and none is posted or up: the owner
  // calls it once what held them has ended. A box's own loop never shows
  // another one inside it; the boxes added meanwhile follow it.
  void Post();
  // Forgets every box not shown yet.
  void Drop();
  std::size_t Count() const;

 private:
  struct Queue {
    ShowBox show;
    AskGate gate;
    Rules rules;
    Poster post;
    std::deque<std::pair<std::string, unsigned>> boxes;
    bool posted = false;
    bool showing = false;
    bool ownerGone = false;
  };
  static void Show(const std::weak_ptr<Queue>& queue);
  std::shared_ptr<Queue> m_queue;
};

}  // namespace travo
