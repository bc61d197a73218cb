#include "services/PostedNotices.h"

#include <algorithm>
#include <utility>

#include "services/GuiDispatcher.h"

namespace travo {

PostedNotices::PostedNotices(ShowBox show, AskGate gate, Rules rules, Poster post)
    : m_queue(std::make_shared<Queue>()) {
  m_queue->show = std::move(show);
  m_queue->gate = std::move(gate);
  m_queue->rules = rules;
  m_queue->post = std::move(post);
}

PostedNotices::~PostedNotices() {
  // A showing running now holds the queue: it must not ask the owner again.
  m_queue->ownerGone = true;
  m_queue->boxes.clear();
}

void PostedNotices::Add(const std::string& text, unsigned flags) {
  auto& boxes = m_queue->boxes;
  const Rules& rules = m_queue->rules;
  const bool waits =
      rules.onceEach && std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return box.first == text; });
  if (!waits) {
    if (rules.mostKept > 0 && boxes.size() >= rules.mostKept) boxes.pop_front();
    boxes.emplace_back(text, flags);
  }
  Post();
}

void PostedNotices::Post() {
  Queue& queue = *m_queue;
  // While a box is up its own loop runs: what was added meanwhile follows
  // that box, in the showing that runs now.
  if (queue.boxes.empty() || queue.posted || queue.showing) return;
  queue.posted = true;
  std::function<void()> work = [weak = std::weak_ptr<Queue>(m_queue)] { Show(weak); };
  if (queue.post)
    queue.post(std::move(work));
  else
    GuiDispatcher().Post(std::move(work));
}

void PostedNotices::Drop() { m_queue->boxes.clear(); }

std::size_t PostedNotices::Count() const { return m_queue->boxes.size(); }

void PostedNotices::Show(const std::weak_ptr<Queue>& weak) {
  const std::shared_ptr<Queue> queue = weak.lock();
  if (!queue) return;
  queue->posted = false;
  queue->showing = true;
  while (!queue->boxes.empty()) {
    const Gate gate = queue->gate();
    if (queue->ownerGone) return;
    if (gate == Gate::kHold) break;
    if (gate == Gate::kDrop) {
      queue->boxes.clear();
      break;
    }
    const auto [text, flags] = std::move(queue->boxes.front());
    queue->boxes.pop_front();
    queue->show(text, flags);
    if (queue->ownerGone) return;
  }
  queue->showing = false;
}

}  // namespace travo
