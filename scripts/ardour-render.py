#!/usr/bin/env python3
"""Runs a WAV (and MIDI) through a plug-in in a real host, headless Ardour 7.

  scripts/ardour-render.py --format VST3 \
      --plugin build/harmony/Sonvero_artefacts/Release/VST3/Sonvero.vst3 \
      --in voice.wav --out out.wav [--param mix=0.8 ...] \
      [--param-table tests/host/harmony-params.tsv] \
      [--midi chords.mid] [--note 60:0.0:2.0[:100] ...] [--report report.json]
  scripts/ardour-render.py --format LV2 --plugin https://sonvero.example/plugins/sonvero \
      --lv2-path build/harmony/Sonvero_artefacts/Release/LV2 --in voice.wav --out out.wav

The input and the MIDI play into the plug-in from timeline sample 0; the master
bus is recorded for the input's length plus --tail (default 0.5 s) and written
as 32-bit float WAV, delayed by the plug-in's latency (the fed signal gets no
latency compensation). The plug-in runs as in live playback, not offline, on a
track with as many channels as the input WAV.
--param ID=VALUE: ID is the parameter ID (or the name the host shows); with
--param-table VALUE is the plain value (a number or a choice name), without it
what the host takes (VST3: normalised 0..1; LV2: plain). --note is
NOTE:START:LENGTH[:VELOCITY], times in seconds. --report writes JSON: the
parameters as the host shows them, the values read back, the latency and the
plug-in's own saved parameter values. Every run uses a fresh temporary
HOME/XDG_* folder. Exit status: 0 done, 1 the host failed, 2 bad arguments.
"""

import argparse
import array
import base64
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOST_DIR = os.path.join(os.path.dirname(HERE), "tests", "host")
ARDOUR_LUA = os.environ.get("ARDOUR_LUA", "ardour7-lua")
ARDOUR_LIB = os.environ.get("ARDOUR_LIB", "/usr/lib/ardour7")
FEEDER_NAME = "Sonvero Host Test Feeder"
CAPTURE_NAME = "Sonvero Host Test Capture"


class HostError(Exception):
    pass


# --- WAV and MIDI input -------------------------------------------------------

def read_wav(path):
    """Returns (rate, channels as lists of floats)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise HostError(f"{path} is not a RIFF/WAVE file")
    fmt = None
    samples = None
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, nch, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE and len(body) >= 26:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, nch, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise HostError(f"{path}: no fmt or data chunk")
    tag, nch, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = array.array("f")
        values.frombytes(samples[:len(samples) // 4 * 4])
    elif tag == 3 and bits == 64:
        values = array.array("d")
        values.frombytes(samples[:len(samples) // 8 * 8])
    elif tag == 1 and bits == 16:
        ints = array.array("h")
        ints.frombytes(samples[:len(samples) // 2 * 2])
        values = [v / 32768.0 for v in ints]
    elif tag == 1 and bits == 32:
        ints = array.array("i")
        ints.frombytes(samples[:len(samples) // 4 * 4])
        values = [v / 2147483648.0 for v in ints]
    elif tag == 1 and bits == 24:
        n = len(samples) // 3
        values = [int.from_bytes(samples[3 * i:3 * i + 3], "little", signed=True) / 8388608.0 for i in range(n)]
    else:
        raise HostError(f"{path}: unsupported sample format {tag}/{bits}")
    if sys.byteorder != "little" and isinstance(values, array.array):
        values.byteswap()
    frames = len(values) // nch
    return rate, [list(values[c:frames * nch:nch]) for c in range(nch)]


def read_midi_file(path, rate):
    """Channel events of a standard MIDI file as (sample, status, data1, data2)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        raise HostError(f"{path} is not a standard MIDI file")
    hlen = struct.unpack_from(">I", data, 4)[0]
    _, ntracks, division = struct.unpack_from(">HHH", data, 8)
    if division & 0x8000:
        fps = 256 - (division >> 8)
        seconds_per_tick_fixed = 1.0 / (fps * (division & 0xFF))
    else:
        seconds_per_tick_fixed = None
    pos = 8 + hlen
    raw = []  # (tick, order, kind, payload)
    order = 0
    for _ in range(ntracks):
        if data[pos:pos + 4] != b"MTrk":
            raise HostError(f"{path}: bad track chunk")
        end = pos + 8 + struct.unpack_from(">I", data, pos + 4)[0]
        pos += 8
        tick, status = 0, 0

        def varlen():
            nonlocal pos
            value = 0
            while True:
                b = data[pos]
                pos += 1
                value = (value << 7) | (b & 0x7F)
                if not b & 0x80:
                    return value

        while pos < end:
            tick += varlen()
            b = data[pos]
            if b == 0xFF:
                kind = data[pos + 1]
                pos += 2
                length = varlen()
                if kind == 0x51 and length == 3:
                    raw.append((tick, order, "tempo", int.from_bytes(data[pos:pos + 3], "big")))
                pos += length
            elif b in (0xF0, 0xF7):
                pos += 1
                pos += varlen()
            else:
                if b & 0x80:
                    status = b
                    pos += 1
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                d = data[pos:pos + size]
                pos += size
                raw.append((tick, order, "event", (status, d[0], d[1] if size == 2 else 0)))
            order += 1
        pos = end
    raw.sort(key=lambda e: (e[0], e[1]))
    events = []
    tempo, last_tick, seconds = 500000, 0, 0.0
    for tick, _, kind, payload in raw:
        if seconds_per_tick_fixed is not None:
            seconds = tick * seconds_per_tick_fixed
        else:
            seconds += (tick - last_tick) * tempo / 1e6 / division
            last_tick = tick
        if kind == "tempo":
            tempo = payload
        else:
            events.append((int(round(seconds * rate)),) + payload)
    return events


def parse_note(text, rate):
    parts = text.split(":")
    if len(parts) not in (3, 4):
        raise HostError(f"--note {text}: expected NOTE:START:LENGTH[:VELOCITY]")
    note, start, length = int(parts[0]), float(parts[1]), float(parts[2])
    velocity = int(parts[3]) if len(parts) == 4 else 100
    if not (0 <= note <= 127 and 1 <= velocity <= 127 and start >= 0 and length > 0):
        raise HostError(f"--note {text}: out of range")
    on = int(round(start * rate))
    return [(on, 0x90, note, velocity), (on + int(round(length * rate)), 0x80, note, 0)]


def write_feed(path, channels, events):
    frames = len(channels[0]) if channels else 0
    events = sorted(events, key=lambda e: (e[0], 0 if e[1] & 0xF0 == 0x80 else 1))
    with open(path, "wb") as f:
        f.write(struct.pack("<4sIII", b"SVFD", len(channels), frames, len(events)))
        for ch in channels:
            a = array.array("f", ch)
            if sys.byteorder != "little":
                a.byteswap()
            f.write(a.tobytes())
        for e in events:
            f.write(struct.pack("<iiii", *e))


def write_wav_from_record(record, path, rate):
    """The render script's planar float32 recording as an interleaved float WAV."""
    with open(record, "rb") as f:
        magic, nch, frames = struct.unpack("<4sII", f.read(12))
        if magic != b"SVRC":
            raise HostError(f"{record}: not a recording")
        planar = array.array("f")
        planar.frombytes(f.read(4 * nch * frames))
    if sys.byteorder != "little":
        planar.byteswap()
    interleaved = array.array("f", bytes(4 * nch * frames))
    for c in range(nch):
        interleaved[c::nch] = planar[c * frames:(c + 1) * frames]
    if sys.byteorder != "little":
        interleaved.byteswap()
    data = interleaved.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, nch, rate, rate * 4 * nch, 4 * nch, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


# --- Parameters ----------------------------------------------------------------

def juce_vst3_param_id(param_id):
    """The VST3 parameter ID a JUCE plug-in derives from a string parameter ID."""
    h = 0
    for ch in param_id:
        h = (31 * h + ord(ch)) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


def read_param_table(path):
    """id -> {name, kind, min, max, default, choices} from a tab-separated table."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            pid, name, kind, lo, hi, default = fields[:6]
            choices = fields[6].split("|") if len(fields) > 6 and fields[6] else []
            table[pid] = {"name": name, "kind": kind, "min": float(lo), "max": float(hi),
                          "default": float(default), "choices": choices}
    return table


def host_setting(setting, fmt, table):
    """Turns ID=VALUE into the keys the render script matches and the host value."""
    if "=" not in setting:
        raise HostError(f"--param {setting}: expected ID=VALUE")
    key, text = setting.split("=", 1)
    entry = table.get(key) if table else None
    if table and entry is None:
        matches = [pid for pid, e in table.items() if e["name"] == key]
        if matches:
            key, entry = matches[0], table[matches[0]]
    keys = [key]
    if fmt == "VST3" and not key.isdigit():
        keys.append(str(juce_vst3_param_id(key)))
    if entry:
        keys.append(entry["name"])
        if entry["choices"] and text in entry["choices"]:
            value = float(entry["choices"].index(text))
        elif text.lower() in ("on", "true") and entry["kind"] == "bool":
            value = 1.0
        elif text.lower() in ("off", "false") and entry["kind"] == "bool":
            value = 0.0
        else:
            value = float(text)
        if not entry["min"] <= value <= entry["max"]:
            raise HostError(f"--param {setting}: outside {entry['min']}..{entry['max']}")
        if fmt == "VST3" and entry["max"] > entry["min"]:
            value = (value - entry["min"]) / (entry["max"] - entry["min"])
    else:
        value = float(text)
    return {"name": key, "keys": keys, "value": value}


# --- Plug-in state as the host saved it ------------------------------------------

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    """JUCE's MemoryBlock::toBase64Encoding form: "<size>.<6-bit groups, LSB first>"."""
    size_text, _, enc = text.partition(".")
    size = int(size_text)
    out = bytearray(size)
    bit = 0
    for ch in enc:
        v = JUCE_BASE64.index(ch)
        for b in range(6):
            if v >> b & 1 and (bit + b) >> 3 < size:
                out[(bit + b) >> 3] |= 1 << ((bit + b) & 7)
        bit += 6
    return bytes(out)


def juce_state_params(blob):
    """Parameter ID -> value from JUCE's binary XML block ("VC2!" + length + XML)."""
    at = blob.find(b"VC2!")
    if at < 0:
        return None
    length = struct.unpack_from("<I", blob, at + 4)[0]
    xml = blob[at + 8:at + 8 + length].decode("utf-8", "replace")
    return {m.group(1): float(m.group(2)) for m in re.finditer(r'<PARAM id="([^"]+)" value="([^"]+)"', xml)}


def saved_plugin_state(session_dir, session_name, plugin_name):
    """The plug-in's own state from the saved session, decoded where we can."""
    with open(os.path.join(session_dir, session_name + ".ardour"), encoding="utf-8") as f:
        xml = f.read()
    m = re.search(r'<Processor id="(\d+)" name="' + re.escape(plugin_name) + r'"[^>]*>(.*?)</Processor>', xml, re.S)
    if not m:
        return None
    body = m.group(2)
    chunk = re.search(r"<chunk>([^<]*)</chunk>", body)
    if chunk:  # VST3: the component and controller state, base64
        return juce_state_params(base64.b64decode(chunk.group(1)))
    state_dir = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', body)
    if state_dir:  # LV2: a state folder under plugins/<processor id>/
        ttl = os.path.join(session_dir, "plugins", m.group(1), state_dir.group(1), "state.ttl")
        if os.path.exists(ttl):
            with open(ttl, encoding="utf-8") as f:
                text = f.read()
            s = re.search(r'StateString> "([0-9]+\.[^"]*)"', text)
            if s:
                return juce_state_params(juce_base64_decode(s.group(1)))
    return None


# --- Running Ardour ------------------------------------------------------------------

def lua_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def lua_config(cfg):
    out = ["return {"]
    for key, value in cfg.items():
        if key == "params":
            items = []
            for p in value:
                keys = ", ".join(lua_string(k) for k in p["keys"])
                items.append(f"{{ name = {lua_string(p['name'])}, keys = {{ {keys} }}, value = {p['value']!r} }}")
            out.append(f"  params = {{ {', '.join(items)} }},")
        elif isinstance(value, str):
            out.append(f"  {key} = {lua_string(value)},")
        else:
            out.append(f"  {key} = {value!r},")
    out.append("}")
    return "\n".join(out) + "\n"


def run(cmd, env, log, timeout):
    """Runs a host process in its own process group; kills that group on timeout."""
    with open(log, "ab") as out:
        proc = subprocess.Popen(cmd, env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise HostError(f"{os.path.basename(cmd[0])} did not finish within {timeout} s")


def tail(path, lines=40):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def log_since(path, offset, lines=60):
    """What the host wrote to its log from byte `offset` on (its last lines)."""
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return ""
    return "".join(text.splitlines(keepends=True)[-lines:])


def vst3_cache_files(env):
    cache = os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst")
    return [os.path.join(cache, n) for n in sorted(os.listdir(cache)) if n.endswith(".v3i")] \
        if os.path.isdir(cache) else []


def newest_mtime(folder):
    newest = os.path.getmtime(folder)
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            newest = max(newest, os.path.getmtime(os.path.join(root, name)))
    return newest


def cache_dates(bundle, env):
    caches = vst3_cache_files(env)
    stamp = lambda t: time.strftime("%H:%M:%S", time.localtime(t)) + f".{int(t * 1000) % 1000:03d}"
    return (f"bundle's newest file {stamp(newest_mtime(bundle))}, cache "
            + (", ".join(stamp(os.path.getmtime(c)) for c in caches) if caches else "missing"))


def scan_vst3(bundle, env, log, timeout):
    """Runs Ardour's VST3 scanner on the bundle; returns the class IDs it found.

    Ardour reads the scanner's cache at start-up and ignores it when the
    bundle holds a file newer than the cache (it then looks no further, and a
    session script cannot find the plug-in). A bundle written moments before,
    or a clock that steps back after a build on a fresh machine, can make the
    cache look stale, so it is dated no earlier than the bundle's newest file.
    """
    scan_env = dict(env)
    scan_env["LD_LIBRARY_PATH"] = ARDOUR_LIB + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    log_start = os.path.getsize(log) if os.path.exists(log) else 0
    rc = run([os.path.join(ARDOUR_LIB, "ardour-vst3-scanner"), "-f", bundle], scan_env, log, timeout)
    uids = []
    newest = newest_mtime(bundle)
    for path in vst3_cache_files(env):
        with open(path, encoding="utf-8", errors="replace") as f:
            uids += re.findall(r'<VST3Info uid="([0-9A-Fa-f]+)"', f.read())
        if os.path.getmtime(path) <= newest:
            os.utime(path, (newest + 1, newest + 1))
    if rc != 0 or not uids:
        raise HostError(f"Ardour's VST3 scanner found no plug-in in {bundle}:\n{log_since(log, log_start)}")
    return uids


def read_report(path, fmt):
    """The render script's report: (result, finished, error message)."""
    result = {"format": fmt, "plugin": None, "params": [], "set": [], "latency": None, "state": None}
    done = False
    error = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                kind = fields[0]
                if kind == "plugin":
                    result["plugin"] = {"name": fields[1], "maker": fields[2], "unique_id": fields[3]}
                elif kind == "param":
                    flags = [x for x in fields[7].split(",") if x]
                    result["params"].append({
                        "index": int(fields[1]), "key": fields[2], "name": fields[3],
                        "lower": float(fields[4]), "upper": float(fields[5]), "default": float(fields[6]),
                        "flags": flags, "value": float(fields[8])})
                elif kind == "set":
                    result["set"].append({"key": fields[1], "name": fields[3],
                                          "requested": float(fields[4]), "readback": float(fields[5])})
                elif kind == "latency":
                    result["latency"] = int(float(fields[1]))
                elif kind == "fed_events":
                    result["fed_events"] = int(fields[1])
                elif kind == "record":
                    result["record"] = fields[1]
                elif kind == "error":
                    error = fields[1]
                elif kind == "done":
                    done = True
    return result, done, error


def render(args):
    timings = {}
    t0 = time.monotonic()
    fmt = args.format.upper()
    table = read_param_table(args.param_table) if args.param_table else None

    rate, channels = read_wav(args.input)
    if args.rate and args.rate != rate:
        raise HostError(f"{args.input} is at {rate} Hz, not {args.rate} Hz")
    if not channels or not channels[0]:
        raise HostError(f"{args.input} holds no audio")
    events = []
    if args.midi:
        events += read_midi_file(args.midi, rate)
    for note in args.note or []:
        events += parse_note(note, rate)
    settings = [host_setting(p, fmt, table) for p in args.param or []]

    work = args.keep or tempfile.mkdtemp(prefix="sv-ardour-")
    os.makedirs(work, exist_ok=True)
    try:
        home = os.path.join(work, "home")
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        })
        for d in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[d], mode=0o700, exist_ok=True)
        config_dir = os.path.join(env["XDG_CONFIG_HOME"], "ardour7")
        os.makedirs(os.path.join(config_dir, "scripts"), exist_ok=True)
        for script in ("feeder.lua", "capture.lua"):
            shutil.copy(os.path.join(HOST_DIR, script), os.path.join(config_dir, "scripts", "sv_host_" + script))
        log = os.path.join(work, "ardour.log")

        plugin = args.plugin
        if fmt == "LV2":
            if args.lv2_path:
                path = os.path.abspath(args.lv2_path).rstrip("/")
                # LV2_PATH lists folders that hold bundles; accept the bundle too.
                env["LV2_PATH"] = os.path.dirname(path) if path.endswith(".lv2") else path
        else:
            plugin = os.path.abspath(plugin).rstrip("/")
            if not os.path.isdir(plugin):
                raise HostError(f"no VST3 bundle at {plugin}")
            env["VST3_PATH"] = os.path.dirname(plugin)
            t = time.monotonic()
            uids = scan_vst3(plugin, env, log, args.timeout)
            timings["vst3_scan_s"] = round(time.monotonic() - t, 3)
            vst3_bundle = plugin
            plugin = uids[0]

        feed = os.path.join(work, "feed.bin")
        write_feed(feed, channels, events)
        frames = len(channels[0])
        session_dir = os.path.join(work, "session")
        report_path = os.path.join(work, "report.tsv")
        cfg = {
            "format": fmt,
            "plugin": plugin,
            "rate": rate,
            "block": args.block,
            "channels": len(channels),
            "feed": feed,
            "feeder_name": FEEDER_NAME,
            "session_dir": session_dir,
            "session_name": "render",
            "capture_name": CAPTURE_NAME,
            "record": os.path.join(work, "record.raw"),
            "record_frames": frames + int(round(args.tail * rate)),
            "timeout": args.timeout,
            "report": report_path,
            "params": settings,
        }
        cfg_path = os.path.join(work, "render-config.lua")
        with open(cfg_path, "w", encoding="utf-8") as f:
            f.write(lua_config(cfg))

        # Ardour now and then crashes while it closes a session (after the
        # report's last line): such a run is repeated once. So is a run in
        # which Ardour did not take the VST3 scanner's cache, after a fresh
        # scan. Anything else, or the same failure twice, fails.
        warnings = []
        for attempt in (1, 2):
            shutil.rmtree(session_dir, ignore_errors=True)
            for stale in (report_path, cfg["record"]):
                if os.path.exists(stale):
                    os.remove(stale)
            log_start = os.path.getsize(log) if os.path.exists(log) else 0
            t = time.monotonic()
            rc = run([ARDOUR_LUA, os.path.join(HOST_DIR, "render.lua"), cfg_path], env, log, args.timeout)
            timings["ardour_s"] = round(time.monotonic() - t, 3)
            result, done, error = read_report(report_path, fmt)
            if done and not error and rc < 0 and attempt == 1:
                warnings.append(f"Ardour died with signal {-rc} after finishing; ran again")
                print("ardour-render: " + warnings[-1], file=sys.stderr)
                continue
            if fmt == "VST3" and error and "did not find the plug-in" in error and attempt == 1:
                warnings.append("Ardour did not find the scanned VST3 (" + cache_dates(vst3_bundle, env)
                                + "); scanned again and ran again. Ardour logged:\n" + log_since(log, log_start))
                print("ardour-render: " + warnings[-1], file=sys.stderr)
                scan_vst3(vst3_bundle, env, log, args.timeout)
                continue
            break
        if error or not done or rc != 0:
            raise HostError((error or f"the host session script stopped (exit {rc})") + "\nArdour logged:\n"
                            + log_since(log, log_start))
        result["warnings"] = warnings

        if table and fmt == "VST3":  # name the numeric keys after the table's IDs
            by_hash = {str(juce_vst3_param_id(pid)): pid for pid in table}
            for p in result["params"]:
                if p["key"] in by_hash:
                    p["id"] = by_hash[p["key"]]
        for p in result["params"]:
            p.setdefault("id", p["key"])
        result["state"] = saved_plugin_state(session_dir, "render", result["plugin"]["name"])

        recorded = result.pop("record", None)
        if not recorded or not os.path.exists(recorded):
            raise HostError("the host recorded nothing\n" + tail(log))
        out_dir = os.path.dirname(os.path.abspath(args.output))
        os.makedirs(out_dir, exist_ok=True)
        write_wav_from_record(recorded, args.output, rate)
        result["output"] = os.path.abspath(args.output)
        timings["total_s"] = round(time.monotonic() - t0, 3)
        result["timings"] = timings
        return result
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="See the comment at the top of this script for details.")
    parser.add_argument("--format", required=True, choices=["VST3", "LV2", "vst3", "lv2"])
    parser.add_argument("--plugin", required=True, help="VST3 bundle path or LV2 URI")
    parser.add_argument("--lv2-path", help="the LV2 bundle or the folder holding it (goes on LV2_PATH)")
    parser.add_argument("--in", dest="input", required=True, help="input WAV")
    parser.add_argument("--out", dest="output", required=True, help="output WAV (32-bit float)")
    parser.add_argument("--param", action="append", metavar="ID=VALUE")
    parser.add_argument("--param-table", help="tab-separated parameter table: values become plain values")
    parser.add_argument("--midi", help="standard MIDI file played into the plug-in")
    parser.add_argument("--note", action="append", metavar="NOTE:START:LENGTH[:VEL]")
    parser.add_argument("--rate", type=int, help="required sample rate (default: the input's)")
    parser.add_argument("--block", type=int, default=512, help="host block size (default 512)")
    parser.add_argument("--tail", type=float, default=0.5, help="seconds recorded after the input ends (default 0.5)")
    parser.add_argument("--report", help="write the JSON report here")
    parser.add_argument("--keep", metavar="DIR", help="work in DIR and keep it (session, log)")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds allowed for each host process")
    args = parser.parse_args()
    try:
        result = render(args)
    except HostError as e:
        print(f"ardour-render: {e}", file=sys.stderr)
        return 1
    except (OSError, ValueError) as e:
        print(f"ardour-render: {e}", file=sys.stderr)
        return 2
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump(result, f, indent=1)
    p = result["plugin"]
    print(f"plugin={p['name']} maker={p['maker']} format={result['format']} "
          f"parameters={len(result['params'])} latency={result['latency']} output={result['output']} "
          + " ".join(f"{k}={v}" for k, v in result["timings"].items()))
    for s in result["set"]:
        print(f"set {s['name']} ({s['key']}) = {s['requested']:g} -> read back {s['readback']:g}")
    for w in result["warnings"]:
        print(f"warning: {w}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
