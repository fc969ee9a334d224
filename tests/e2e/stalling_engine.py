#!/usr/bin/python3
# A stand-in engine for the window test: answers the page's requests like an engine without devices, but at a
# soundboard line it reads the first bytes only and then nothing more, like an engine stopped by a signal. It writes
# its pid to the file named by ZP_STALL_MARK when it stops reading, and waits to be killed.
import json
import os
import signal
import sys

SOUND_LINE = b'{"cmd":"sb_play"'
REPLIES = {
    "status": {"ok": True, "running": True, "sampleRate": 48000, "channels": 2},
    "list_devices": {"ok": True, "inputs": [], "outputs": []},
}


def answer(line):
    line = line.strip()
    if not line:
        return
    try:
        command = json.loads(line).get("cmd")
    except (ValueError, AttributeError):
        command = None
    reply = REPLIES.get(command, {"ok": True}) if command else {"ok": False, "error": "JSON-Parse-Fehler"}
    sys.stdout.buffer.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
    sys.stdout.buffer.flush()


def stall():
    mark = os.environ.get("ZP_STALL_MARK")
    if mark:
        with open(mark, "w") as file:
            file.write(str(os.getpid()))
    while True:
        signal.pause()


pending = b""
while True:
    chunk = os.read(0, 4096)
    if not chunk:
        sys.exit(0)
    pending += chunk
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        if line.startswith(SOUND_LINE):
            stall()
        answer(line)
    if pending.startswith(SOUND_LINE):
        stall()
