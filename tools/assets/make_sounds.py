#!/usr/bin/python3
"""Writes the six soundboard sounds (WAV, 16-bit PCM mono, 22,050 Hz) into ASSETS/sounds.

Each follows the page's own synthesised stand-in for that sound, made fuller; every length is exact in samples.
Usage: make_sounds.py ASSETS
"""

import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 22050


def seconds(n):
    return np.arange(int(round(n * RATE))) / RATE


def saw(freq, t):
    """A band-limited sawtooth (harmonics below 10 kHz) at a fixed or per-sample frequency."""
    phase = np.cumsum(np.broadcast_to(freq, t.shape) / RATE)
    top = float(np.max(freq))
    out = np.zeros_like(t)
    for k in range(1, int(10000 / top) + 1):
        out += np.sin(2 * math.pi * k * phase) / k
    return out * (2 / math.pi)


def one_pole_lowpass(x, cutoff):
    a = math.exp(-2 * math.pi * cutoff / RATE)
    y = np.empty_like(x)
    state = 0.0
    for i, v in enumerate(x):
        state = (1 - a) * v + a * state
        y[i] = state
    return y


def bandpass(x, centre, q):
    """A constant-peak band-pass biquad."""
    w = 2 * math.pi * centre / RATE
    alpha = math.sin(w) / (2 * q)
    b0, b2 = alpha, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
    y = np.zeros_like(x)
    x1 = x2 = y1 = y2 = 0.0
    for i, v in enumerate(x):
        out = (b0 * v + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1, y2, y1 = x1, v, y1, out
        y[i] = out
    return y


def fit(x, length_s, peak=0.89):
    """Normalised to the peak, cut or padded to the exact length, with a short fade at the end."""
    n = int(round(length_s * RATE))
    x = np.concatenate([x, np.zeros(max(0, n - len(x)))])[:n]
    fade = min(n, int(0.02 * RATE))
    x[n - fade:] *= np.linspace(1, 0, fade)
    return x * (peak / max(1e-9, float(np.max(np.abs(x)))))


def airhorn():
    t = seconds(1.2)
    vibrato = 1 + 0.004 * np.sin(2 * math.pi * 6 * t)
    tone = sum(saw(f * vibrato, t) for f in (466, 587, 622)) * 0.12
    envelope = np.minimum(1, t / 0.012) * np.exp(-t * 0.9) * np.where(t < 1.05, 1, np.exp(-(t - 1.05) * 30))
    return fit(np.tanh(3 * tone * envelope), 1.2)


def falling_sine(t, start, end, sweep, decay):
    freq = start * (end / start) ** np.minimum(t / sweep, 1)
    phase = np.cumsum(freq / RATE)
    return np.sin(2 * math.pi * phase) * np.exp(-t * math.log(600) / decay)


def boom(rng):
    t = seconds(1.3)
    body = falling_sine(t, 120, 28, 0.7, 1.2)
    rumble = one_pole_lowpass(one_pole_lowpass(rng.uniform(-1, 1, len(t)), 140), 140) * np.exp(-t * 2.6) * 9
    hit = one_pole_lowpass(rng.uniform(-1, 1, len(t)), 1500) * np.exp(-t * 60) * 0.8
    return fit(one_pole_lowpass(np.tanh(1.6 * (body + rumble + hit)), 3500), 1.3)


def vine(rng):
    t = seconds(0.9)
    body = falling_sine(t, 120, 28, 0.7, 0.9) + 0.4 * falling_sine(t, 240, 56, 0.5, 0.5)
    click = one_pole_lowpass(rng.uniform(-1, 1, len(t)), 2500) * np.exp(-t * 120)
    return fit(np.tanh(3.2 * (body + click)), 0.9)


def applause(rng):
    n = int(round(2.2 * RATE))
    out = np.zeros(n + 2205)
    k = np.arange(2205)
    for _ in range(150):
        start = rng.uniform(0, 1.85) ** 1.25 / 1.85 ** 0.25
        burst = rng.uniform(-1, 1, 2205) * np.exp(-k / 300)
        gain = 0.16 * (1.15 - start / 2.2) * rng.uniform(0.5, 1.0)
        pos = int(start * RATE)
        out[pos:pos + 2205] += bandpass(burst, 1500 + 1500 * rng.uniform(), 1.2) * gain
    return fit(out[:n], 2.2)


def trombone():
    t = seconds(2.6)
    out = np.zeros_like(t)
    for i, f in enumerate((233, 220, 208, 110)):
        local = t - i * 0.5
        last = i == 3
        fall = 1.2 if last else 0.45
        freq = f * (1 - 0.1 * np.clip(local / 1.0, 0, 1)) if last else np.full_like(t, f)
        if last:
            freq = freq * (1 + 0.012 * np.sin(2 * math.pi * 5 * np.maximum(local, 0)))
        envelope = np.where(local < 0.06, local / 0.06 * 0.14, 0.14 + (0.0001 - 0.14) * (local - 0.06) / (fall - 0.06))
        envelope = np.where((local < 0) | (local > fall), 0, np.maximum(envelope, 0))
        out += one_pole_lowpass(saw(freq, t) * envelope, 900)
    return fit(out, 2.6)


def nein():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "nein.wav")
        subprocess.run(["espeak-ng", "-v", "de+m3", "-s", "150", "-p", "40", "-a", "180", "-w", path, "Nein!"],
                       check=True)
        with wave.open(path) as w:
            assert w.getframerate() == RATE and w.getnchannels() == 1 and w.getsampwidth() == 2
            speech = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768
    voiced = np.nonzero(np.abs(speech) > 0.01)[0]
    speech = speech[max(0, voiced[0] - 200):]
    return fit(np.concatenate([np.zeros(int(0.03 * RATE)), speech]), 0.8)


def write_wav(path, samples):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def main():
    folder = os.path.join(sys.argv[1], "sounds")
    os.makedirs(folder, exist_ok=True)
    rng = np.random.RandomState(20261216)
    sounds = {"airhorn": airhorn(), "boom": boom(rng), "vine": vine(rng), "applaus": applause(rng),
              "posaune": trombone(), "nein": nein()}
    for name, samples in sounds.items():
        write_wav(os.path.join(folder, name + ".wav"), samples)


if __name__ == "__main__":
    main()
