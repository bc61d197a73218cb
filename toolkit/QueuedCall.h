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

// A queued call that tells the sanitizer what its post orders. Qt builds the
// call object inside its own code after the post began, runs it on the other
// thread and frees it on whichever thread drops the last reference (often
// the poster, after the call ran). The object's own address is the token:
// each constructor releases it once the object is built (a copy or move
// first acquires its source's), the call acquires it before it runs and
// releases it after, and the destructor acquires it again. A token kept in
// a member would be no use: reading the member is itself a read the
// sanitizer has not yet seen ordered.
template <class Work>
class HandedOverCall {
 public:
  explicit HandedOverCall(Work work) : m_work(std::move(work)) { HandOverRelease(this); }
  HandedOverCall(const HandedOverCall& other) : m_taken(Take(&other)), m_work(other.m_work) { HandOverRelease(this); }
  HandedOverCall(HandedOverCall&& other) noexcept : m_taken(Take(&other)), m_work(std::move(other.m_work)) {
    HandOverRelease(this);
  }
  HandedOverCall& operator=(const HandedOverCall&) = delete;
  HandedOverCall& operator=(HandedOverCall&&) = delete;
  ~HandedOverCall() { HandOverAcquire(this); }

  void operator()() {
    HandOverAcquire(this);
    m_work();
    HandOverRelease(this);
  }

 private:
  // Acquires the source of a copy or move before its members are read.
  static bool Take(const HandedOverCall* source) {
    HandOverAcquire(source);
    return true;
  }

  [[maybe_unused]] bool m_taken = true;
  Work m_work;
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
