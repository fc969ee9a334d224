// Sine WAV files (mono, 16-bit PCM) for the browser's fake microphone and for sounds the page loads.
import fs from 'node:fs';

// The bytes of seconds of a sine at hz and amplitude (0..1); frames = round(seconds × rate).
export function sineWavBytes({ seconds = 3, hz = 440, amplitude = 0.5, rate = 48000 } = {}) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) {
    data.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Writes such a sine (options as sineWavBytes takes them) to file.
export function writeSineWav(file, options) {
  fs.writeFileSync(file, sineWavBytes(options));
}
