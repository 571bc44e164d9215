// Hand-overs between threads that happen inside Qt's libraries (a task given to a
// QThreadPool, an event posted to another thread), made visible to ThreadSanitizer: Qt from
// the system is not built with it, so it cannot see the locks that order them. Without
// ThreadSanitizer these are empty.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LYCLIP_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LYCLIP_THREAD_SANITIZER 1
#endif

#ifdef LYCLIP_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace core {

// Everything this thread did so far happens before what another thread does after
// `taken_over` on the same object.
inline void handed_over([[maybe_unused]] const void* object) {
#ifdef LYCLIP_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void taken_over([[maybe_unused]] const void* object) {
#ifdef LYCLIP_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace core
