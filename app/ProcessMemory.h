#pragma once

// How the process's heap is kept small while the window idles.
namespace ProcessMemory {

// Before any thread starts. Every thread that allocates while others do gets a malloc arena of its own, up to eight
// per core, and keeps it for the life of the process; the window's network work runs on short-lived threads, so
// a few shared arenas serve it as well and leave less memory behind.
void configureAtStart();

// Hands the free pages of every arena back to the system. For when a burst of work has ended: what it freed
// otherwise stays resident until the heap grows again.
void releaseFreed();

} // namespace ProcessMemory
