#pragma once

// ThreadSanitizer sees the locks and atomics of code built with it, not those inside Qt's libraries
// (built without it): where one thread hands data to another only through Qt (a QThreadPool task's
// start, a QThread that wait() has seen end), the two ends name the hand-off here, with the same
// key. In other builds both are empty.
#if defined(__SANITIZE_THREAD__)
#define ORVANTO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTO_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANTO_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// What this thread has done so far is seen by the thread that calls takeHandOff(key) after it.
inline void handOff([[maybe_unused]] const void* key)
{
#ifdef ORVANTO_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takeHandOff([[maybe_unused]] const void* key)
{
#ifdef ORVANTO_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}
