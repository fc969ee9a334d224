#pragma once

// Settings of a log-mel spectrum; the defaults are the neural converter's.
struct MelConfig {
  int sampleRate = 16000;  // Hz of the input
  int nFft = 1024;         // frame length and transform size, a power of two
  int hop = 160;           // frame step, samples
  int nMels = 128;         // number of mel bands
  float fMin = 30.0f;      // lower edge of the lowest band, Hz
  float fMax = 8000.0f;    // upper edge of the highest band, Hz
  float logFloor = 1e-5f;  // smallest band energy before the natural logarithm
};
