#pragma once

// Buffer length every stream asks the server for, in milliseconds.
inline constexpr int kStreamBufferMs = 20;

// Longest wait of a stream thread for its stream, in milliseconds; bounds how long a close waits for the thread.
inline constexpr int kStreamWaitMs = 250;
