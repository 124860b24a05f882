#pragma once

#include <QObject>

// A debug hook for measuring how long the GUI thread's event loop goes unserved (bench/app/BusBench.cpp). Off
// unless KIVO_EVENT_LOOP_GAPS names a file: then a timer on the calling thread fires every 2 ms, and each gap
// between two firings longer than 4 ms is appended to the file as "<CLOCK_MONOTONIC ms> <gap ms>", with a line
// "<ms> 0" every second to show the probe runs. The clock is the system's, so another process can pick the gaps of
// a time window of its own.
namespace EventLoopGaps {

void startIfAsked(QObject* parent);

} // namespace EventLoopGaps
