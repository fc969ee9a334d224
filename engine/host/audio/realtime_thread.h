#pragma once

// Asks the scheduler to run the calling thread with real-time priority (first-in first-out); a refusal (no
// privilege) is ignored and the thread keeps its priority. Allocates nothing.
void zpTryRealtimePriority();
