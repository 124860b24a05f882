#include "app/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {

namespace {

// The GUI thread's main heap plus one for the workers: they rarely overlap, and when they do they wait a moment
// for a lock instead of the process keeping another arena.
constexpr int kArenas = 2;

} // namespace

void configureAtStart()
{
    mallopt(M_ARENA_MAX, kArenas);
}

void releaseFreed()
{
    malloc_trim(0);
}

} // namespace ProcessMemory
