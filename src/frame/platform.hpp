// The platform layer under the error context: one thread-local slot, a zeroed block per thread, fatal exit.
#pragma once

#include <cstddef>

namespace zox::platform {

// The calling thread's context block, or null when it has none yet.
void *threadSlotGet();
// Stores the calling thread's block; false when the slot cannot be used.
bool threadSlotSet(void *block);
// A zero-filled block for a context, null on failure, and its release.
void *contextAlloc(std::size_t size);
void contextFree(void *block);
// Ends the process after a failure that leaves the library unusable (no context memory).
[[noreturn]] void fatalExit(const char *message);

}  // namespace zox::platform
