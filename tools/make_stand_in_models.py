#!/usr/bin/python3
"""Writes small stand-in ONNX models with the names, element types and shapes the neural voice reads.

Run with Debian's interpreter and python3-onnx:  /usr/bin/python3 tools/make_stand_in_models.py OUT_DIR

Their outputs are simple functions of their inputs, so tests can measure what the converter did:

Base model folders (each holds "hubert_v2.onnx" and "rmvpe.onnx", as a model directory does):
  base/                    content: level features; pitch: fixed salience peak at bin FIXED_BIN in every frame
  base_follow/             content: level features; pitch: follows the loudest mel band (frame-major output)
  base_follow_transposed/  as base_follow, pitch output in the [1, 360, F'] layout
  base_short_rmvpe/        pitch output cut to SHORT_RMVPE_FRAMES frames
  base_bad_rmvpe/          pitch output [1, Fp, 100]
  base_bad_hubert/         content output [1, Th, 256]
  base_short_hubert/       content output of one frame per 640 samples (fewer than the chunk needs)
  base_empty_hubert/       content output [1, 0, 768]

  Content ("hubert_v2.onnx"): input "audio" float [1, N]; output "features" float [1, Th, 768] with
  Th = (N - 400) / 320 + 1; every feature of frame h is the RMS level of samples 320h .. 320h + 399.
  Pitch ("rmvpe.onnx"): input "mel" float [1, 128, Fp]; output "salience" float [1, Fp, 360]: a Gaussian bump of
  height 0.9 and width SIGMA_BINS bins. Fixed: centred on FIXED_BIN (FIXED_BIN_HZ). Follow: centred on the pitch bin
  of the centre frequency of the loudest mel band of the frame, and all 0 (unvoiced) when no band exceeds
  FOLLOW_THRESHOLD (log-mel silence is about -11.5).

Voice models (voices/), inputs "phone" float [1, T, 768], "phone_lengths" int64 [1], "pitch" int64 [1, T],
"pitchf" float [1, T], "sid" int64 [1], "noise" float [1, 192, T]; output "audio" float [1, 1, 400 T] at 40 kHz:
  voice_sine          0.5 * sin(phase), the phase advancing by 2 pi pitchf[t] / 40000 per sample through frame t
  voice_level         the same sine with amplitude = the mean of phone row t
  voice_inputs        per frame 400 samples: pitchf[t], pitch[t], phone_lengths, sid, mean of phone row t,
                      noise[0, 0, t], mean over channels of noise[0, :, t], then 393 zeros
  voice_shuffled      voice_sine with its inputs declared in reverse order
  voice_fixed200      voice_sine traced for T = 200 only
  voice_fixed123      voice_sine traced for T = 123 only (odd: never a probe candidate)
  voice_missing_sid   voice_sine without the inputs "sid" and "noise"
  voice_double        two sines back to back: 800 T samples
  voice_short         voice_sine less its last 10 samples
  voice_fp16          voice_sine with a float16 output
  voice_empty         an output of shape [1, 1, 0]

Session layer models (misc/):
  two_outputs         inputs "b" int64 [1, n], "a" float [1, n]; outputs "sum" = a + b, "product" = a * b (float)
  scalar_output       input "x" float [n]; output "total" = sum of x, a tensor without dimensions
  int64_output        input "x" float [n]; output "rounded" int64 [n]

Converter and real-time voice tests (additions of the neural voice):
  base_index/              content: every feature of frame h is h; pitch: bump centred on bin RAMP_START_BIN + f in
                           frame f (frame-major), so the frames each tensor took can be read off its values
  base_index_transposed/   as base_index, pitch output in the [1, 360, F'] layout
  base_fixed_rmvpe/        pitch input traced for Fp = 128 only (1000 ms chunks), content as base
  base_fixed_hubert/       content input traced for N = 16960 only (1000 ms chunks), pitch as base
  voices/voice_slow        voice_sine after SLOW_LAYERS matrix products over "phone": a conversion that takes long
"""

import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8

MEL_BANDS = 128
MEL_SR = 16000
MEL_NFFT = 1024
MEL_FMIN = 30.0
MEL_FMAX = 8000.0
PITCH_BINS = 360
CONTENT_DIM = 768
NOISE_CHANNELS = 192
SAMPLES_PER_FRAME = 400  # 10 ms at 40 kHz
VOICE_RATE = 40000.0

FIXED_BIN = 160
SIGMA_BINS = 1.5
PEAK = 0.9
FOLLOW_THRESHOLD = -4.0
SHORT_RMVPE_FRAMES = 8


def bin_cents(b):
    return 20.0 * b + 1997.3794


def cents_hz(c):
    return 10.0 * 2.0 ** (c / 1200.0)


FIXED_BIN_HZ = cents_hz(bin_cents(FIXED_BIN))


class Graph:
    """Collects nodes and initializers; names are made unique by a counter."""

    def __init__(self):
        self.nodes = []
        self.inits = []
        self.count = 0

    def name(self, base):
        self.count += 1
        return f"{base}_{self.count}"

    def const(self, value, dtype=np.float32):
        name = self.name("c")
        self.inits.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def ints(self, *values):
        return self.const(list(values), np.int64)

    def op(self, op_type, inputs, out=None, **attrs):
        out = out or self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [out], **attrs))
        return out

    def save(self, path, inputs, outputs):
        graph = helper.make_graph(self.nodes, "stand_in", inputs, outputs, self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="zirpomat")
        model.ir_version = IR_VERSION
        onnx.checker.check_model(model, full_check=True)
        onnx.save(model, path)


def tensor(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


# Content model --------------------------------------------------------------------------------------------------


def content_model(path, kernel=400, stride=320, dim=CONTENT_DIM, empty=False):
    g = Graph()
    x = g.op("Unsqueeze", ["audio", g.ints(1)])
    sq = g.op("Mul", [x, x])
    mean = g.op("AveragePool", [sq], kernel_shape=[kernel], strides=[stride])
    rms = g.op("Sqrt", [mean])
    frames = g.op("Transpose", [rms], perm=[0, 2, 1])
    feats = g.op("Mul", [frames, g.const(np.ones(dim))], out=None if empty else "features")
    if empty:
        g.op("Slice", [feats, g.ints(0), g.ints(0), g.ints(1)], out="features")
    g.save(path, [tensor("audio", TensorProto.FLOAT, [1, "N"])],
           [tensor("features", TensorProto.FLOAT, [1, "Th", dim])])


# Pitch model ----------------------------------------------------------------------------------------------------


def bump(centre, bins=PITCH_BINS):
    b = np.arange(bins, dtype=np.float64)
    return PEAK * np.exp(-0.5 * ((b - centre) / SIGMA_BINS) ** 2)


def mel_band_centres_hz():
    def mel(f):
        return 2595.0 * math.log10(1.0 + f / 700.0)

    lo, hi = mel(MEL_FMIN), mel(MEL_FMAX)
    step = (hi - lo) / (MEL_BANDS + 1)
    return [700.0 * (10.0 ** ((lo + (m + 1) * step) / 2595.0) - 1.0) for m in range(MEL_BANDS)]


def follow_table():
    rows = []
    for hz in mel_band_centres_hz():
        centre = (1200.0 * math.log2(hz / 10.0) - 1997.3794) / 20.0
        rows.append(bump(centre) if 0.0 <= centre <= PITCH_BINS - 1 else np.zeros(PITCH_BINS))
    return np.array(rows)


def save_pitch_model(g, path, sal, bins=PITCH_BINS, transposed=False, mel_frames="Fp", frames="Fo"):
    """Names `sal` ([1, frames, bins], or [1, bins, frames] when transposed) the salience output and saves."""
    if transposed:
        sal = g.op("Transpose", [sal], perm=[0, 2, 1])
    g.op("Identity", [sal], out="salience")
    shape = [1, bins, frames] if transposed else [1, frames, bins]
    g.save(path, [tensor("mel", TensorProto.FLOAT, [1, MEL_BANDS, mel_frames])],
           [tensor("salience", TensorProto.FLOAT, shape)])


def pitch_model(path, follow=False, transposed=False, bins=PITCH_BINS, frames=None):
    g = Graph()
    if follow:
        band = g.op("ArgMax", ["mel"], axis=1, keepdims=1)  # [1, 1, Fp]
        rows = g.op("Gather", [g.const(follow_table()), band], axis=0)  # [1, 1, Fp, 360]
        rows = g.op("Reshape", [rows, g.ints(1, -1, PITCH_BINS)])
        loudest = g.op("ReduceMax", ["mel"], axes=[1], keepdims=1)
        voiced = g.op("Cast", [g.op("Greater", [loudest, g.const(FOLLOW_THRESHOLD)])], to=TensorProto.FLOAT)
        sal = g.op("Mul", [rows, g.op("Transpose", [voiced], perm=[0, 2, 1])])
    else:
        zero = g.op("Mul", [g.op("ReduceMean", ["mel"], axes=[1], keepdims=1), g.const(0.0)])
        sal = g.op("Add", [g.op("Transpose", [zero], perm=[0, 2, 1]), g.const(bump(FIXED_BIN, bins))])
    if frames is not None:
        sal = g.op("Slice", [sal, g.ints(0), g.ints(frames), g.ints(1)])
    save_pitch_model(g, path, sal, bins, transposed)


# Voice models ---------------------------------------------------------------------------------------------------

VOICE_INPUTS = ["phone", "phone_lengths", "pitch", "pitchf", "sid", "noise"]


def voice_inputs(names, t):
    shapes = {
        "phone": (TensorProto.FLOAT, [1, t, CONTENT_DIM]),
        "phone_lengths": (TensorProto.INT64, [1]),
        "pitch": (TensorProto.INT64, [1, t]),
        "pitchf": (TensorProto.FLOAT, [1, t]),
        "sid": (TensorProto.INT64, [1]),
        "noise": (TensorProto.FLOAT, [1, NOISE_CHANNELS, t]),
    }
    return [tensor(n, *shapes[n]) for n in names]


def per_sample(g, frame_values):
    """[1, T] frame values -> [1, 400 T] sample values, each frame's value held for its 400 samples."""
    held = g.op("Expand", [g.op("Unsqueeze", [frame_values, g.ints(2)]), g.ints(1, 1, SAMPLES_PER_FRAME)])
    return g.op("Reshape", [held, g.ints(1, -1)])


def sine(g, amplitude_frames=None):
    phase = g.op("CumSum", [per_sample(g, "pitchf"), g.const(1, np.int64)])
    wave = g.op("Sin", [g.op("Mul", [phase, g.const(2.0 * math.pi / VOICE_RATE)])])
    amp = g.const(0.5) if amplitude_frames is None else per_sample(g, amplitude_frames)
    return g.op("Reshape", [g.op("Mul", [wave, amp]), g.ints(1, 1, -1)])


def voice_model(path, kind="sine", names=VOICE_INPUTS, t="T", out_elem=TensorProto.FLOAT):
    g = Graph()
    if kind == "inputs":
        def column(x):
            return g.op("Unsqueeze", [x, g.ints(2)])

        zero = g.op("Mul", [column("pitchf"), g.const(0.0)])

        def broadcast(x1):
            return g.op("Add", [zero, g.op("Reshape", [g.op("Cast", [x1], to=TensorProto.FLOAT), g.ints(1, 1, 1)])])

        cols = [
            column("pitchf"),
            column(g.op("Cast", ["pitch"], to=TensorProto.FLOAT)),
            broadcast("phone_lengths"),
            broadcast("sid"),
            g.op("ReduceMean", ["phone"], axes=[2], keepdims=1),
            g.op("Transpose", [g.op("Slice", ["noise", g.ints(0), g.ints(1), g.ints(1)])], perm=[0, 2, 1]),
            g.op("Transpose", [g.op("ReduceMean", ["noise"], axes=[1], keepdims=1)], perm=[0, 2, 1]),
        ]
        frame = g.op("Concat", cols, axis=2)
        padded = g.op("Pad", [frame, g.ints(0, 0, 0, 0, 0, SAMPLES_PER_FRAME - len(cols))])
        audio = g.op("Reshape", [padded, g.ints(1, 1, -1)])
    elif kind == "level":
        audio = sine(g, g.op("ReduceMean", ["phone"], axes=[2], keepdims=0))
    else:
        audio = sine(g)
    if kind == "double":
        audio = g.op("Concat", [audio, audio], axis=2)
    elif kind == "short":
        audio = g.op("Slice", [audio, g.ints(0), g.ints(-10), g.ints(2)])
    elif kind == "empty":
        audio = g.op("Slice", [audio, g.ints(0), g.ints(0), g.ints(2)])
    if out_elem != TensorProto.FLOAT:
        audio = g.op("Cast", [audio], to=out_elem)
    g.op("Identity", [audio], out="audio")
    g.save(path, voice_inputs(names, t), [tensor("audio", out_elem, [1, 1, "S"])])


# Session layer models -------------------------------------------------------------------------------------------


def two_outputs(path):
    g = Graph()
    b = g.op("Cast", ["b"], to=TensorProto.FLOAT)
    g.op("Add", ["a", b], out="sum")
    g.op("Mul", ["a", b], out="product")
    g.save(path, [tensor("b", TensorProto.INT64, [1, "n"]), tensor("a", TensorProto.FLOAT, [1, "n"])],
           [tensor("sum", TensorProto.FLOAT, [1, "n"]), tensor("product", TensorProto.FLOAT, [1, "n"])])


def scalar_output(path):
    g = Graph()
    g.op("ReduceSum", ["x", g.ints(0)], out="total", keepdims=0)
    g.save(path, [tensor("x", TensorProto.FLOAT, ["n"])], [tensor("total", TensorProto.FLOAT, [])])


def int64_output(path):
    g = Graph()
    g.op("Cast", [g.op("Round", ["x"])], out="rounded", to=TensorProto.INT64)
    g.save(path, [tensor("x", TensorProto.FLOAT, ["n"])], [tensor("rounded", TensorProto.INT64, ["n"])])


# Converter and real-time voice tests ----------------------------------------------------------------------------

RAMP_START_BIN = 100
SLOW_LAYERS = 200


def frame_index(g, x, axis):
    """0, 1, 2, ... along axis of x, as floats of x's shape (every other axis of size 1 expected)."""
    ones = g.op("Add", [g.op("Mul", [x, g.const(0.0)]), g.const(1.0)])
    return g.op("Sub", [g.op("CumSum", [ones, g.const(axis, np.int64)]), g.const(1.0)])


def index_content_model(path, n=None):
    g = Graph()
    x = g.op("Unsqueeze", ["audio", g.ints(1)])
    frames = g.op("AveragePool", [x], kernel_shape=[400], strides=[320])  # [1, 1, Th]
    idx = g.op("Transpose", [frame_index(g, frames, 2)], perm=[0, 2, 1])  # [1, Th, 1]
    g.op("Mul", [idx, g.const(np.ones(CONTENT_DIM))], out="features")
    g.save(path, [tensor("audio", TensorProto.FLOAT, [1, n or "N"])],
           [tensor("features", TensorProto.FLOAT, [1, "Th", CONTENT_DIM])])


def ramp_pitch_model(path, transposed=False):
    g = Graph()
    per_frame = g.op("ReduceMean", ["mel"], axes=[1], keepdims=1)  # [1, 1, Fp]
    centre = g.op("Add", [g.op("Transpose", [frame_index(g, per_frame, 2)], perm=[0, 2, 1]),
                          g.const(float(RAMP_START_BIN))])  # [1, Fp, 1]
    dist = g.op("Div", [g.op("Sub", [g.const(np.arange(PITCH_BINS, dtype=np.float64)), centre]),
                        g.const(SIGMA_BINS)])
    gauss = g.op("Exp", [g.op("Mul", [g.op("Mul", [dist, dist]), g.const(-0.5)])])
    sal = g.op("Mul", [gauss, g.const(PEAK)])
    save_pitch_model(g, path, sal, transposed=transposed)


def fixed_pitch_model(path, frames):
    g = Graph()
    zero = g.op("Mul", [g.op("ReduceMean", ["mel"], axes=[1], keepdims=1), g.const(0.0)])
    sal = g.op("Add", [g.op("Transpose", [zero], perm=[0, 2, 1]), g.const(bump(FIXED_BIN))])
    save_pitch_model(g, path, sal, mel_frames=frames, frames=frames)


def slow_voice_model(path):
    g = Graph()
    weight = g.const(np.eye(CONTENT_DIM) * 0.5)
    h = "phone"
    for _ in range(SLOW_LAYERS):
        h = g.op("Tanh", [g.op("MatMul", [h, weight])])
    unused = g.op("Mul", [g.op("ReduceMean", [h], keepdims=1), g.const(0.0)])  # [1, 1, 1]
    g.op("Add", [sine(g), unused], out="audio")
    g.save(path, voice_inputs(VOICE_INPUTS, "T"), [tensor("audio", TensorProto.FLOAT, [1, 1, "S"])])


def converter_test_models(path, base):
    base("base_index", content=index_content_model, pitch=ramp_pitch_model)
    base("base_index_transposed", content=index_content_model, pitch=lambda p: ramp_pitch_model(p, transposed=True))
    base("base_fixed_rmvpe", pitch=lambda p: fixed_pitch_model(p, 128))
    base("base_fixed_hubert", content=lambda p: index_content_model(p, n=16960))
    slow_voice_model(path("voices", "voice_slow.onnx"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_stand_in_models.py OUT_DIR")
    out = sys.argv[1]

    def path(folder, name):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        return os.path.join(out, folder, name)

    def base(folder, content=None, pitch=None):
        (content or content_model)(path(folder, "hubert_v2.onnx"))
        (pitch or pitch_model)(path(folder, "rmvpe.onnx"))

    base("base")
    base("base_follow", pitch=lambda p: pitch_model(p, follow=True))
    base("base_follow_transposed", pitch=lambda p: pitch_model(p, follow=True, transposed=True))
    base("base_short_rmvpe", pitch=lambda p: pitch_model(p, frames=SHORT_RMVPE_FRAMES))
    base("base_bad_rmvpe", pitch=lambda p: pitch_model(p, bins=100))
    base("base_bad_hubert", content=lambda p: content_model(p, dim=256))
    base("base_short_hubert", content=lambda p: content_model(p, kernel=640, stride=640))
    base("base_empty_hubert", content=lambda p: content_model(p, empty=True))

    voice_model(path("voices", "voice_sine.onnx"))
    voice_model(path("voices", "voice_level.onnx"), kind="level")
    voice_model(path("voices", "voice_inputs.onnx"), kind="inputs")
    voice_model(path("voices", "voice_shuffled.onnx"), names=list(reversed(VOICE_INPUTS)))
    voice_model(path("voices", "voice_fixed200.onnx"), t=200)
    voice_model(path("voices", "voice_fixed123.onnx"), t=123)
    voice_model(path("voices", "voice_missing_sid.onnx"), names=["phone", "phone_lengths", "pitch", "pitchf"])
    voice_model(path("voices", "voice_double.onnx"), kind="double")
    voice_model(path("voices", "voice_short.onnx"), kind="short")
    voice_model(path("voices", "voice_fp16.onnx"), out_elem=TensorProto.FLOAT16)
    voice_model(path("voices", "voice_empty.onnx"), kind="empty")

    two_outputs(path("misc", "two_outputs.onnx"))
    scalar_output(path("misc", "scalar_output.onnx"))
    int64_output(path("misc", "int64_output.onnx"))

    converter_test_models(path, base)


if __name__ == "__main__":
    main()
