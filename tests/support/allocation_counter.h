#pragma once

// Counts the allocations that the calling thread makes through operator new between start and stop; other threads'
// allocations are not counted. A program linking the counter has the global allocation functions replaced.
namespace zptest {

// Starts counting the calling thread's allocations from zero.
void startCountingAllocations();
// Stops counting on the calling thread; the allocations since the start.
long stopCountingAllocations();

}  // namespace zptest
