// Hands a change from a worker thread to the GUI thread: `change` runs later
// on the thread of `receiver`, through Qt's event queue.
//
// Everything the worker wrote before the post is visible to `change`; Qt's
// queue guarantees that. Builds with ThreadSanitizer cannot see the queue's
// lock inside the system's (uninstrumented) Qt, so the hand-off is told to
// it explicitly; in other builds the annotations are empty.
#pragma once

#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define PELMO_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELMO_TSAN_ANNOTATIONS 1
#endif
#endif

#ifdef PELMO_TSAN_ANNOTATIONS
extern "C" void __tsan_acquire(void* addr);  // NOLINT(bugprone-reserved-identifier)
extern "C" void __tsan_release(void* addr);  // NOLINT(bugprone-reserved-identifier)
#endif

namespace pelmo::app::gui {

template <class Change>
void PostToGui(QObject* receiver, Change&& change) {
#ifdef PELMO_TSAN_ANNOTATIONS
  __tsan_release(receiver);
  QMetaObject::invokeMethod(
      receiver,
      [receiver, change = std::forward<Change>(change)]() mutable {
        __tsan_acquire(receiver);
        change();
      },
      Qt::QueuedConnection);
#else
  QMetaObject::invokeMethod(receiver, std::forward<Change>(change), Qt::QueuedConnection);
#endif
}

}  // namespace pelmo::app::gui
