#!/usr/bin/python3
"""Writes the two background videos (MP4, 1280 x 720, H.264 with an AAC track) into ASSETS/video.

waveform-loop.mp4: glowing wave lines, 10 s; every motion's period divides 10 s, so the loop has no seam.
onboarding-hero.mp4: drifting violet and aqua light with rising sparks, 8 s, looping the same way.
The page plays both muted; the soft pad on the audio track loops with the picture.
Usage: make_videos.py ASSETS
"""

import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

W, H, FPS = 1280, 720, 25
AUDIO_RATE = 48000
VIOLET = np.array([0x81, 0x1a, 0xff], np.float32) / 255
AQUA = np.array([0x00, 0xff, 0xf6], np.float32) / 255
VIOLET_LT = np.array([0xc3, 0x76, 0xff], np.float32) / 255
DEEP = np.array([0x04, 0x06, 0x06], np.float32) / 255

XS = np.arange(W, dtype=np.float32)
YS = np.arange(H, dtype=np.float32)[:, None]


def ground():
    """The page ground with a faint lighter centre."""
    d = np.hypot((XS - W / 2) / W, (YS - H / 2) / H)
    lift = np.clip(1 - d * 1.6, 0, 1)[..., None] * (np.array([0x0b, 0x12, 0x16], np.float32) / 255 - DEEP)
    return DEEP + lift


def across(colour_a, colour_b):
    """A horizontal blend from one colour to the other."""
    mix = (XS / (W - 1))[:, None]
    return colour_a * (1 - mix) + colour_b * mix


def waveform_frame(base, t, period):
    img = base.copy()
    tone = across(VIOLET, AQUA)
    envelope = np.clip(np.sin(math.pi * XS / (W - 1)), 0, 1) ** 1.5
    for k in range(5):
        omega = 2 * math.pi * (k % 3 + 1) / period
        amp = (120 - 18 * k) * (0.8 + 0.2 * math.sin(2 * math.pi * t / period + k))
        y = H / 2 + amp * envelope * (np.sin(XS / (95 + 23 * k) - omega * t + 1.3 * k)
                                      * np.sin(XS / (310 + 40 * k) + omega * t * (1 if k % 2 else -1)))
        dist = YS - y[None, :]
        width = 2.2 + 0.5 * k
        core = np.exp(-(dist / width) ** 2)
        halo = np.exp(-(dist / (width * 9)) ** 2) * 0.28
        strength = (core + halo) * (1 - 0.14 * k) * (0.3 + 0.7 * envelope)[None, :]
        img += strength[..., None] * tone[None, :, :]
    pulse = 0.5 + 0.5 * math.cos(2 * math.pi * t / period)
    d = np.hypot((XS - W / 2) / (W * 0.35), (YS - H / 2) / (H * 0.5))
    img += (np.exp(-d ** 2) * (0.05 + 0.04 * pulse))[..., None] * VIOLET
    return img


def aurora_frame(base, t, period, sparks):
    img = base.copy()
    for i, (colour, radius) in enumerate(((VIOLET, 330), (AQUA, 260), (VIOLET_LT, 230))):
        a = 2 * math.pi * t / period + i * 2.1
        cx = W / 2 + 330 * math.cos(a) * (1 if i != 1 else -1)
        cy = H / 2 + 140 * math.sin(2 * a)
        blob = np.exp(-(((XS - cx) ** 2)[None, :] + (YS - cy) ** 2) / (2 * radius ** 2))
        img += (blob * (0.2 if i != 1 else 0.12))[..., None] * colour
    for x0, phase, size, drift in sparks:
        y = H + 40 - ((phase + t / period) % 1.0) * (H + 80)
        x = x0 + 18 * math.sin(2 * math.pi * (t / period * drift + phase))
        fade = math.sin(math.pi * ((phase + t / period) % 1.0))
        y0, y1 = int(max(0, y - 12)), int(min(H, y + 12))
        x0i, x1i = int(max(0, x - 12)), int(min(W, x + 12))
        if y0 >= y1 or x0i >= x1i:
            continue
        patch = np.exp(-(((XS[x0i:x1i] - x) ** 2)[None, :] + (YS[y0:y1] - y) ** 2) / (2 * size ** 2))
        img[y0:y1, x0i:x1i] += (patch * 0.9 * fade)[..., None] * AQUA
    return img


def pad_audio(path, seconds, period, root):
    """A quiet pad of a few partials whose loudness swell repeats with the picture."""
    t = np.arange(int(seconds * AUDIO_RATE)) / AUDIO_RATE
    swell = 0.6 + 0.4 * np.cos(2 * math.pi * t / period)
    tone = sum(np.sin(2 * math.pi * root * m * t) / m for m in (1, 1.5, 2, 3))
    fade = np.minimum(1, np.minimum(t, seconds - t) / 0.05)
    pcm = np.round(tone * swell * fade * 0.06 * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(AUDIO_RATE)
        w.writeframes(pcm.tobytes())


def encode(out_path, frames, seconds, period, root):
    with tempfile.TemporaryDirectory() as tmp:
        audio = os.path.join(tmp, "pad.wav")
        pad_audio(audio, seconds, period, root)
        cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}", "-r", str(FPS), "-i", "-",
               "-i", audio, "-map", "0:v", "-map", "1:a",
               "-c:v", "libx264", "-preset", "slow", "-crf", "27", "-pix_fmt", "yuv420p",
               "-profile:v", "high", "-threads", "1", "-g", str(FPS * 2),
               "-c:a", "aac", "-b:a", "64k", "-ac", "1",
               "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
               "-movflags", "+faststart", "-t", str(seconds), out_path]
        encoder = subprocess.Popen(cmd, stdin=subprocess.PIPE)
        for frame in frames:
            encoder.stdin.write(frame)
        encoder.stdin.close()
        if encoder.wait() != 0:
            raise SystemExit(f"ffmpeg failed for {out_path}")


def to_bytes(img, dither):
    """Float RGB to 8-bit with one fixed dither pattern: the dark gradients do not band and still compress."""
    noisy = img + dither
    return (np.clip(noisy, 0, 1) * 255 + 0.5).astype(np.uint8).tobytes()


def main():
    folder = os.path.join(sys.argv[1], "video")
    os.makedirs(folder, exist_ok=True)
    base = ground()

    dither = (np.random.RandomState(1010).uniform(-0.75, 0.75, (H, W, 1)) / 255).astype(np.float32)
    frames = (to_bytes(waveform_frame(base, i / FPS, 10.0), dither) for i in range(10 * FPS))
    encode(os.path.join(folder, "waveform-loop.mp4"), frames, 10, 10.0, 55.0)

    rng = np.random.RandomState(808)
    sparks = [(rng.uniform(60, W - 60), rng.uniform(), rng.uniform(2, 4.5), int(rng.randint(1, 3)))
              for _ in range(40)]
    frames = (to_bytes(aurora_frame(base, i / FPS, 8.0, sparks), dither) for i in range(8 * FPS))
    encode(os.path.join(folder, "onboarding-hero.mp4"), frames, 8, 8.0, 65.0)


if __name__ == "__main__":
    main()
