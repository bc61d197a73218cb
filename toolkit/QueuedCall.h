// Work handed to another thread's event loop through a queued Qt call,
// with the hand-over told to the thread sanitizer.
//
// Qt orders a queued call after its post inside its own library, which is
// built without the sanitizer: the sanitizer then sees the poster's writes
// and the call's reads as unordered and reports a race that is none. In a
// thread-sanitizer build each post releases a token of its own before it is
// queued and the call acquires it before it runs (the sanitizer's
// annotation interface), so everything the poster did before the post
// happens before the call, as it does at run time. Other builds post as
// plain queued calls.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TRAVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRAVO_THREAD_SANITIZER 1
#endif
#endif

#if defined(TRAVO_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace travo {

// The two ends of a hand-over between threads that the sanitizer cannot see
// (nothing in other builds): Release on the giving thread before the hand-
// over, Acquire on the taking thread before it uses what it was given.
inline void HandOverRelease([[maybe_unused]] const void* token) {
#if defined(TRAVO_THREAD_SANITIZER)
  __tsan_release(const_cast<void*>(token));
#endif
}
inline void HandOverAcquire([[maybe_unused]] const void* token) {
#if defined(TRAVO_THREAD_SANITIZER)
  __tsan_acquire(const_cast<void*>(token));
#endif
}

#if defined(TRAVO_THREAD_SANITIZER)
namespace detail {

// A queued call with the token of its post: an address of its own, shared by
// every copy. Qt builds the call object inside its own code after the post
// began, runs it on the other thread and frees it on whichever thread drops
// the last reference (often the poster, after the call ran). So the token is
// released once the object is built (each copy and move, the token last of
// the members), acquired and released around the call, and acquired again
// before the object goes.
template <class Work>
class HandedOverCall {
 public:
  explicit HandedOverCall(Work work) : m_work(std::move(work)), m_token(std::make_shared<char>(0)) { Built(); }
  HandedOverCall(const HandedOverCall& other) : m_work(other.m_work), m_token(other.m_token) { Built(); }
  HandedOverCall(HandedOverCall&& other) noexcept : m_work(std::move(other.m_work)), m_token(std::move(other.m_token)) {
    Built();
  }
  HandedOverCall& operator=(const HandedOverCall&) = delete;
  HandedOverCall& operator=(HandedOverCall&&) = delete;
  ~HandedOverCall() {
    if (m_token) HandOverAcquire(m_token.get());
  }

  void operator()() {
    HandOverAcquire(m_token.get());
    m_work();
    HandOverRelease(m_token.get());
  }

 private:
  void Built() {
    if (m_token) HandOverRelease(m_token.get());
  }

  Work m_work;
  std::shared_ptr<char> m_token;
};

}  // namespace detail
#endif

// Queues `work` onto the thread of `context` (QMetaObject::invokeMethod,
// Qt::QueuedConnection); it is dropped when `context` is deleted first.
// False when Qt refused the call.
template <class Work>
bool PostQueued(QObject* context, Work work) {
#if defined(TRAVO_THREAD_SANITIZER)
  return QMetaObject::invokeMethod(context, detail::HandedOverCall<Work>(std::move(work)), Qt::QueuedConnection);
#else
  return QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
#endif
}

}  // namespace travo
