"""Summary table of one benchmark run, from the folder that scripts/bench.sh fills.

Reads each program's Google Benchmark JSON (<program>.json), the run's console log (bench.log) for the figures the
programs print themselves (end-to-end delays, round trips), and callgrind's dumps (callgrind.out.*, one per preset;
callgrind_fft.out.*, one per direction of zpFft). Prints every figure, the ratios against the reference libraries
measured in the same run, the delays, and the instruction counts of the effect chain per block and of zpFft per
transform beside the counts before the table-driven transforms (bench/callgrind_before.txt).
"""

import glob
import json
import os
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_runs(folder):
    """{program: {benchmark name: (ns per iteration, counters)}} of the iteration runs."""
    runs = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        program = os.path.basename(path)[: -len(".json")]
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, json.JSONDecodeError):
            continue
        table = {}
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            ns = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
            known = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                     "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
                     "aggregate_name", "aggregate_unit", "label", "error_occurred", "error_message"}
            counters = {k: v for k, v in b.items() if k not in known and isinstance(v, (int, float))}
            table[b["name"]] = (ns, counters)
        runs[program] = table
    return runs


def human_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3f} {unit}"
    return f"{ns:.1f} ns"


def human_counter(name, value):
    if name.endswith("per_second"):
        return f"{name}={value / 1e6:.1f}M"
    return f"{name}={value:.4g}"


def pitch_ratios(log):
    """{preset: pitch ratio} from the effect chain program's own table; presets at 1.00 shift nothing."""
    ratios = {}
    in_table = False
    for line in log.splitlines():
        if line.startswith("preset") and " ratio " in line:
            in_table = True
            continue
        m = re.match(r"(\S+)\s+(\d+\.\d+)\s", line) if in_table else None
        if not m:
            in_table = False
            continue
        ratios[m.group(1)] = float(m.group(2))
    return ratios


def ratio_rows(runs, log):
    """(what, ours, reference, ratio ours/reference) for each pair measured in this run."""
    rows = []
    shifting = pitch_ratios(log)

    def pair(program, ours, theirs, what):
        table = runs.get(program, {})
        if ours in table and theirs in table and table[theirs][0] > 0:
            rows.append((what, ours, theirs, table[ours][0] / table[theirs][0]))

    chain = runs.get("zp_bench_dsp_chain", {})
    for name in chain:
        if name.startswith("PitchOnly/"):
            preset = name.split("/", 1)[1]
            if abs(shifting.get(preset, 1.0) - 1.0) < 0.005:
                continue
            pair("zp_bench_dsp_chain", name, f"RubberBand/{preset}", "pitch shifting vs Rubber Band")
            pair("zp_bench_dsp_chain", name, f"SoundTouch/{preset}", "pitch shifting vs SoundTouch")
    for name in runs.get("zp_bench_resampler", {}):
        if name.startswith("Polyphase/"):
            pair("zp_bench_resampler", name, "Soxr_HQ/" + name.split("/", 1)[1], "resampling vs libsoxr")
    pair("zp_bench_fft", "BM_ZpFft", "BM_Fftw", "FFT vs FFTW")
    for program, what in (("zp_bench_json", "JSON reading vs nlohmann-json"),
                          ("zp_bench_protocol", "request handling vs nlohmann-json")):
        for name in runs.get(program, {}):
            if name.endswith("/ours"):
                pair(program, name, name[: -len("ours")] + "nlohmann", what)
    return rows


def delay_rows(log):
    """End-to-end delays and round trips as the programs print them."""
    rows = []
    neural_table = False
    for line in log.splitlines():
        m = re.match(r"(\S+)\s+microphone to monitor (.*?), to cable (.*?), median .*latencyMs ([-\d.na]+)", line)
        if m:
            rows.append((f"{m.group(1)}: microphone to monitor", m.group(2)))
            rows.append((f"{m.group(1)}: microphone to cable", m.group(3)))
            rows.append((f"{m.group(1)}: engine's latencyMs", m.group(4) + " ms"))
        m = re.match(r"(\S+)\s+(\d+)\s+([\d.]+)\s+(-?\d+)\s+(-?[\d.]+)$", line)
        if m and neural_table:
            rows.append((f"neural delay, {m.group(1)}: measured", f"{m.group(2)} ms (latencyMs reply {m.group(3)} ms)"))
        neural_table = line.startswith("voice") and "measured_ms" in line or (neural_table and bool(m))
        m = re.match(r"First input to the first converted block.*?: (.*)", line)
        if m:
            rows.append(("neural: first input to first converted block", m.group(1)))
        m = re.match(r"status round trip through the engine program \((\d+)\): (.*)", line)
        if m:
            rows.append(("status round trip through the engine program", m.group(2)))
        m = re.match(r"\s*(.*?)\s+(failed|did not start)(.*)", line)
        if m and ("latency" in line or "start failed" in line):
            rows.append(("delay measurement", line.strip()))
    return rows


def callgrind_rows(folder, log, dumps="callgrind.out.*", count_key="blocks_per_dump"):
    m = re.search(count_key + r"=(\d+)", log)
    blocks = int(m.group(1)) if m else 0
    rows = []
    for path in glob.glob(os.path.join(folder, dumps)):
        preset, total = None, None
        with open(path) as f:
            for line in f:
                prefix = "desc: Trigger: Client Request: "
                if line.startswith(prefix):
                    preset = line[len(prefix):].strip()
                elif line.startswith("totals: "):
                    total = int(line.split()[1])
        if preset and total is not None and blocks:
            rows.append((int(path.rsplit(".", 1)[1]), preset, total / blocks))
    return [(preset, per_block) for _, preset, per_block in sorted(rows)]


def counts_before():
    """{name: instructions} measured before the table-driven transforms, from the file beside the benchmarks."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "callgrind_before.txt")
    before = {}
    try:
        with open(path) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, count = line.rstrip("\n").rsplit("\t", 1)
                    before[name] = float(count)
    except OSError:
        pass
    return before


def main():
    folder = sys.argv[1]
    try:
        with open(os.path.join(folder, "bench.log"), errors="replace") as f:
            log = f.read()
    except OSError:
        log = ""
    runs = load_runs(folder)

    print("== Summary")
    print(f"{'program':<22} {'benchmark':<44} {'time/iteration':>14}  counters")
    for program, table in runs.items():
        for name, (ns, counters) in table.items():
            extra = " ".join(human_counter(k, v) for k, v in sorted(counters.items()))
            print(f"{program:<22} {name:<44} {human_time(ns):>14}  {extra}")

    print()
    print(f"{'ratio (same run)':<36} {'ours':<38} {'reference':<38} {'ours/ref':>9}")
    for what, ours, theirs, ratio in ratio_rows(runs, log):
        print(f"{what:<36} {ours:<38} {theirs:<38} {ratio:>9.3f}")

    print()
    print(f"{'end-to-end':<48} value")
    for what, value in delay_rows(log):
        print(f"{what:<48} {value}")

    before = counts_before()

    def count_table(title, unit, rows):
        print()
        print(f"{title:<32} {unit:>28} {'before':>14} {'before/now':>11}")
        for name, now in rows:
            old = before.get(name)
            old_text = f"{old:>14,.0f} {old / now:>11.2f}" if old and now else f"{'-':>14} {'-':>11}"
            print(f"{name:<32} {now:>28,.0f} {old_text}")

    count_table("effect chain under callgrind", "instructions per block", callgrind_rows(folder, log))
    count_table("zpFft under callgrind", "instructions per transform",
                callgrind_rows(folder, log, "callgrind_fft.out.*", "transforms_per_dump"))


if __name__ == "__main__":
    main()
