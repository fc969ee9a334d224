"""Drives the engine program as the page does while audio runs, for a bounded time, and prints a name=value report.

Voice switches every 2 s among effect presets and a neural voice, a soundboard sound every 5 s, bursts of parameter
changes, a level poll every 150 ms and a latency poll with a status every 1500 ms. One request at a time, each reply
awaited. With --check the exit code is 1 unless every command was answered with one JSON object and the engine
ended normally.
"""

import argparse
import base64
import json
import math
import os
import select
import struct
import subprocess
import sys
import time

PRESETS = ["roboter", "chipmunk", "tief", "alien", "radio", "echo", "original"]
PARAMS = [("pitch", -5.0, 7.0), ("formant", -6.0, 6.0), ("ringmod", 0.0, 1.0), ("bandpass", 0.0, 1.0),
          ("drive", 0.0, 1.0), ("echo", 0.0, 1.0), ("reverb", 0.0, 1.0), ("gain", 0.5, 1.5)]
REPLY_WAIT_S = 60.0  # a neural load may block the protocol for a while; beyond this the engine counts as hung


class Engine:
    def __init__(self, program, env, log):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env)
        self.pending = b""

    def request(self, line):
        """The reply line, or None when the engine ended or stayed silent too long."""
        try:
            self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            return None
        deadline = time.monotonic() + REPLY_WAIT_S
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        reply, self.pending = self.pending.split(b"\n", 1)
        return reply

    def rss_kb(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return -1


def sound_line(seconds=1.0, rate=48000, channels=2):
    frames = int(seconds * rate)
    samples = []
    for i in range(frames):
        v = 0.3 * math.sin(2 * math.pi * 660 * i / rate)
        samples.extend([v] * channels)
    data = base64.b64encode(struct.pack(f"<{len(samples)}f", *samples)).decode()
    return json.dumps({"cmd": "sb_play", "rate": rate, "ch": channels, "b64": data})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--neural", default="", help="name of a neural voice in ZP_MODEL_DIR (empty: presets only)")
    parser.add_argument("--log", required=True, help="file for the engine's standard error")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    stats = {"commands_sent": 0, "commands_answered": 0, "replies_not_json": 0, "replies_failed": 0,
             "voice_switches": 0, "neural_switches": 0, "sb_plays": 0, "set_params": 0}
    failures = {}
    with open(args.log, "wb") as log:
        engine = Engine(args.engine, dict(os.environ), log)

        def ask(line):
            stats["commands_sent"] += 1
            raw = engine.request(line)
            if raw is None:
                return None
            stats["commands_answered"] += 1
            try:
                reply = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError):
                reply = None
            if not isinstance(reply, dict) or not isinstance(reply.get("ok"), bool):
                stats["replies_not_json"] += 1
                return {}
            if not reply["ok"]:
                stats["replies_failed"] += 1
                key = json.loads(line).get("cmd", "?") + ": " + str(reply.get("error"))
                failures[key] = failures.get(key, 0) + 1
            return reply

        voices = PRESETS + ([args.neural] if args.neural else [])
        sound = sound_line()
        started = ask('{"cmd":"start"}')
        alive = started is not None
        started_ok = alive and started.get("ok") is True
        if alive and not started_ok:
            print(f"soak: start failed: {started.get('error')}", file=sys.stderr)
        rss_start = engine.rss_kb()

        t0 = time.monotonic()
        due = {"voice": t0, "sb": t0 + 1.0, "params": t0 + 0.5, "level": t0, "latency": t0}
        voice_index = 0
        current_voice = "original"
        effect_underruns = 0.0
        effect_seconds = 0.0
        last_status = None  # (time, underruns, voice was an effect preset throughout)
        latencies = {}  # effect preset -> its latency polls, in order
        while alive and time.monotonic() - t0 < args.seconds:
            now = time.monotonic()
            event = min(due, key=due.get)
            if due[event] > now:
                time.sleep(due[event] - now)
                continue
            if event == "voice":
                current_voice = voices[voice_index % len(voices)]
                voice_index += 1
                stats["voice_switches"] += 1
                stats["neural_switches"] += current_voice == args.neural
                reply = ask(json.dumps({"cmd": "set_voice", "id": current_voice}))
                last_status = None  # underruns across a switch belong to no preset alone
                due[event] += 2.0
            elif event == "sb":
                stats["sb_plays"] += 1
                reply = ask(sound)
                due[event] += 5.0
            elif event == "params":
                for i in range(8):
                    name, low, high = PARAMS[(stats["set_params"] + i) % len(PARAMS)]
                    value = low + (high - low) * ((stats["set_params"] * 7 + i * 3) % 11) / 10.0
                    reply = ask(json.dumps({"cmd": "set_param", "name": name, "value": value}))
                    if reply is None:
                        break
                stats["set_params"] += 8
                due[event] += 3.0
            elif event == "level":
                reply = ask('{"cmd":"get_level"}')
                due[event] += 0.15
            else:
                reply = ask('{"cmd":"get_latency"}')
                neural = current_voice == args.neural
                if reply and reply.get("ok") and not neural:
                    latencies.setdefault(current_voice, []).append(reply.get("latencyMs", 0.0))
                status = ask('{"cmd":"status"}') if reply is not None else None
                reply = status
                if status and status.get("ok"):
                    when, count = time.monotonic(), status.get("underruns", 0)
                    if last_status and last_status[2] and not neural and count >= last_status[1]:
                        effect_underruns += count - last_status[1]
                        effect_seconds += when - last_status[0]
                    last_status = (when, count, not neural)
                due[event] += 1.5
            alive = reply is not None

        elapsed = time.monotonic() - t0
        rss_end = engine.rss_kb()
        if alive:
            alive = ask('{"cmd":"stop"}') is not None and ask('{"cmd":"quit"}') is not None
        try:
            engine.proc.stdin.close()
        except OSError:
            pass
        try:
            code = engine.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            engine.proc.kill()
            code = engine.proc.wait()

    crashed = code != 0
    # Each preset has its own delay, so drift is the change of one preset's polls from its first to its last switch.
    series = [polls for polls in latencies.values() if len(polls) >= 2]
    first = [polls[0] for polls in series]
    last = [polls[-1] for polls in series]
    report = {
        "seconds": round(elapsed, 1),
        **stats,
        "commands_unanswered": stats["commands_sent"] - stats["commands_answered"],
        "crashes": int(crashed),
        "exit_code": code,
        "underruns_per_minute_effects": round(effect_underruns / effect_seconds * 60, 2) if effect_seconds else 0,
        "rss_start_kb": rss_start,
        "rss_end_kb": rss_end,
        "latency_start_ms": round(sum(first) / len(first), 1) if first else 0,
        "latency_end_ms": round(sum(last) / len(last), 1) if last else 0,
    }
    report["latency_drift_ms"] = round(report["latency_end_ms"] - report["latency_start_ms"], 1)
    for name, value in report.items():
        print(f"{name}={value}")
    for key, count in sorted(failures.items()):
        print(f"failed_reply[{key}]={count}")
    if args.check:
        good = (not crashed and alive and started_ok and report["commands_unanswered"] == 0
                and report["replies_not_json"] == 0)
        sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
