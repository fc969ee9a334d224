#pragma once

// Protocol mode of the engine program: builds the Engine, announces itself on standard error, serves control
// commands on standard input and output until end of input or quit, stops the audio; returns the exit code 0.
int runProtocolMode();
