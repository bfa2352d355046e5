#!/usr/bin/env python3
"""Real-host tests: the plug-in builds in headless Ardour 7 and the LV2 metadata
as lilv reads it. CTest runs one sub-command per test (tests/host/CMakeLists.txt):

  plugin        --format VST3|LV2 --plugin PATH|URI [--lv2-path DIR] ...
  lv2-metadata  --uri URI --lv2-path DIR --table TSV
  harmony       --format VST3|LV2 --plugin PATH|URI [--lv2-path DIR] ...
                (a sung note under held MIDI chords comes out with its harmony
                 on the chords' notes, delayed by the latency the host reports)
  harness-midi  (the harness itself: MIDI notes and a MIDI file reach a plug-in
                 sample-accurately; uses Ardour's own synth)
  wavcheck      (the checker tells matching from non-matching audio)

Each prints what it measured and every failed check, and exits 1 on failure.
"""

import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RENDER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "ardour-render.py")


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, message):
        if not ok:
            self.failures.append(message)
            print("FAIL: " + message)
        return ok

    def close(self, name):
        if self.failures:
            print(f"{name}: {len(self.failures)} check(s) failed")
            return 1
        print(f"{name}: all checks passed")
        return 0


def cents(hz, reference):
    return 1200 * math.log2(hz / reference) if hz > 0 else float("inf")


def close_to(a, b, tol=1e-4):
    return abs(a - b) <= tol * max(1.0, abs(b))


def run(cmd, timeout=300):
    t = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    return proc.returncode, proc.stdout, time.monotonic() - t


def wavcheck_fields(text):
    """Lines of key=value pairs from sv_wavcheck, one dict per line."""
    rows = []
    for line in text.splitlines():
        if "=" in line and not line.startswith("FAIL"):
            rows.append(dict(kv.split("=", 1) for kv in line.split() if "=" in kv))
    return rows


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                pid, name, kind, lo, hi, default = line.split("\t")[:6]
                rows.append({"id": pid, "name": name, "kind": kind,
                             "min": float(lo), "max": float(hi), "default": float(default)})
    return rows


def normalised(row, value):
    return (value - row["min"]) / (row["max"] - row["min"])


def render_in_host(c, cmd, report, failure):
    """Runs scripts/ardour-render.py; its JSON report, or None (a failed check)."""
    rc, text, seconds = run(cmd)
    print(text.strip())
    print(f"host run: {seconds:.1f} s")
    if not c.check(rc == 0, failure):
        return None
    with open(report, encoding="utf-8") as f:
        return json.load(f)


# --- plugin ------------------------------------------------------------------------

# Settings a host applies: one of each kind. With "mix" at 0 the harmonies are
# out of the mix and the output is the lead alone, delayed by the latency; none
# of the others changes that. Plain values, and what each becomes.
SETTINGS = [("key_stability", "0.25", 0.25), ("reverb_size", "0.75", 0.75),
            ("root_note", "A", 9.0), ("key_hold", "on", 1.0), ("mix", "0", 0.0)]


def test_plugin(args):
    c = Checks()
    table = read_table(args.table)
    by_id = {row["id"]: row for row in table}
    work = tempfile.mkdtemp(prefix="sv-host-test-")
    try:
        sine = os.path.join(work, "sine.wav")
        out = os.path.join(work, "out.wav")
        report = os.path.join(work, "report.json")
        rc, text, _ = run([args.wavcheck, "gen", sine, "--hz", "440", "--dbfs", "-12", "--seconds", "2",
                           "--channels", "2", "--rate", "48000"])
        if rc != 0:
            print(text)
            return 1
        cmd = [sys.executable, RENDER, "--format", args.format, "--plugin", args.plugin,
               "--in", sine, "--out", out, "--report", report, "--param-table", args.table]
        if args.lv2_path:
            cmd += ["--lv2-path", args.lv2_path]
        for pid, value, _ in SETTINGS:
            cmd += ["--param", f"{pid}={value}"]
        r = render_in_host(c, cmd, report, f"the host could not load and run the {args.format} build")
        if r is None:
            return c.close(f"{args.format} in Ardour")

        c.check(r["plugin"]["name"] == args.name, f"the host names the plug-in {r['plugin']['name']!r}")

        # Parameters as the host lists them.
        params = r["params"]
        if args.format == "VST3":
            c.check(len(params) == len(table) + 1,
                    f"the host shows {len(params)} parameters, not {len(table)} and bypass")
            for row, p in zip(table, params):
                c.check(p.get("id") == row["id"],
                        f"parameter {p['index']} has VST3 ID {p['key']}, not the one of {row['id']!r}")
                c.check(p["name"] == row["name"], f"{row['id']}: the host shows the name {p['name']!r}")
                c.check(("toggled" in p["flags"]) == (row["kind"] == "bool"),
                        f"{row['id']}: on/off flag {p['flags']}")
                c.check(close_to(p["default"], normalised(row, row["default"])),
                        f"{row['id']}: the host's default {p['default']} is not {row['default']}")
            if len(params) == len(table) + 1:
                bypass = params[-1]
                c.check(bypass["name"] == "Bypass" and "toggled" in bypass["flags"],
                        f"the last parameter is {bypass['name']!r}, not a bypass switch")
        else:
            shown = [p for p in params if not p["key"].startswith("port")]
            ports = [p for p in params if p["key"].startswith("port")]
            c.check(len(shown) == len(table), f"the host shows {len(shown)} parameters, not {len(table)}")
            c.check(all("hidden" in p["flags"] for p in ports),
                    "control ports other than the host's own (free-wheeling, enable) are visible: "
                    + ", ".join(p["name"] for p in ports if "hidden" not in p["flags"]))
            c.check({p["key"] for p in shown} == set(by_id),
                    f"parameter IDs differ: extra {sorted({p['key'] for p in shown} - set(by_id))}, "
                    f"missing {sorted(set(by_id) - {p['key'] for p in shown})}")
            for p in shown:
                row = by_id.get(p["key"])
                if row is None:
                    continue
                c.check(p["name"] == row["name"], f"{row['id']}: the host shows the name {p['name']!r}")
                c.check(close_to(p["lower"], row["min"]) and close_to(p["upper"], row["max"]),
                        f"{row['id']}: the host's range is {p['lower']}..{p['upper']}")
                c.check(close_to(p["default"], row["default"]),
                        f"{row['id']}: the host's default {p['default']} is not {row['default']}")

        # Values set through the host: read back by the host, and in the
        # plug-in's own state as the host saved it.
        for (pid, _, plain), s in zip(SETTINGS, r["set"]):
            row = by_id[pid]
            host_value = normalised(row, plain) if args.format == "VST3" else plain
            c.check(close_to(s["readback"], host_value),
                    f"{pid}: set to {host_value} through the host, read back {s['readback']}")
        state = r.get("state")
        if c.check(state is not None, "the saved session holds no readable plug-in state"):
            expected = {row["id"]: row["default"] for row in table}
            expected.update({pid: plain for pid, _, plain in SETTINGS})
            for pid, value in expected.items():
                c.check(pid in state and close_to(state[pid], value),
                        f"{pid}: the plug-in holds {state.get(pid)}, expected {value}")

        # Audio through the plug-in with the harmonies out of the mix: the lead,
        # exactly as loud, as late as the latency the host compensates.
        rc, text, _ = run([args.wavcheck, "compare", sine, out, "--rms-tol", "0.1", "--cents-tol", "1"])
        print(text.strip())
        c.check(rc == 0, "the output does not match the input in level and pitch")
        rows = [row for row in wavcheck_fields(text) if "delay_samples" in row]
        for row in rows:
            c.check(int(row["delay_samples"]) == r["latency"],
                    f"channel {row['channel']}: the output comes {row['delay_samples']} samples late, "
                    f"the plug-in reports {r['latency']}")

        # A mono track, as vocals mostly are: the signal must come through, not
        # silence (Ardour hands a VST3 two channels whatever it agreed). Ardour
        # feeds the track to the left input only, and the lead is the average
        # of both input channels: 6 dB below the track.
        mono = os.path.join(work, "mono.wav")
        mono_out = os.path.join(work, "mono-out.wav")
        run([args.wavcheck, "gen", mono, "--hz", "440", "--dbfs", "-12", "--seconds", "2",
             "--channels", "1", "--rate", "48000"])
        cmd = [sys.executable, RENDER, "--format", args.format, "--plugin", args.plugin,
               "--in", mono, "--out", mono_out, "--param-table", args.table, "--param", "mix=0"]
        if args.lv2_path:
            cmd += ["--lv2-path", args.lv2_path]
        rc, text, _ = run(cmd)
        if c.check(rc == 0, f"the host could not run the {args.format} build on a mono track\n{text}"):
            _, heard, _ = run([args.wavcheck, "measure", mono_out, "--from", "0.5", "--to", "1.5"])
            _, fed, _ = run([args.wavcheck, "measure", mono, "--from", "0.5", "--to", "1.5"])
            left = [row for row in wavcheck_fields(heard) if row.get("channel") == "0"]
            ref = [row for row in wavcheck_fields(fed) if row.get("channel") == "0"]
            if c.check(left and ref, f"cannot measure the mono track's output\n{heard}"):
                c.check(abs(float(left[0]["rms_dbfs"]) - (float(ref[0]["rms_dbfs"]) - 6.0206)) <= 0.1
                        and abs(cents(float(left[0]["peak_hz"]), 440.0)) <= 1.0,
                        f"a mono track comes out as {heard.strip()}")
        return c.close(f"{args.format} in Ardour")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- harmony ---------------------------------------------------------------------

def test_harmony(args):
    """A sung E4 with C major held on MIDI for 1.5 s, then A minor. All twelve
    notes allowed, voice 1 "Close Above" alone and the lead out of the mix: G4
    over C major (+3), A4 over A minor (E is a chord tone there and +5 is the
    first chord tone above it)."""
    c = Checks()
    work = tempfile.mkdtemp(prefix="sv-host-harmony-")
    try:
        sung = os.path.join(work, "sung.wav")
        out = os.path.join(work, "out.wav")
        report = os.path.join(work, "report.json")
        run([args.wavcheck, "gen", sung, "--kind", "vowel", "--hz", "329.628", "--dbfs", "-6", "--seconds", "3",
             "--channels", "2", "--rate", "48000"])
        cmd = [sys.executable, RENDER, "--format", args.format, "--plugin", args.plugin, "--in", sung, "--out", out,
               "--report", report, "--param-table", args.table, "--tail", "0.5"]
        if args.lv2_path:
            cmd += ["--lv2-path", args.lv2_path]
        for setting in ("mode=Chromatic", "voice1_interval=Close Above", "voice2_interval=Off", "voice1_pan=0.5",
                        "voice1_level=1", "mix=1", "glide=0.02"):
            cmd += ["--param", setting]
        for note in (48, 52, 55):
            cmd += ["--note", f"{note}:0:1.5"]
        for note in (57, 60, 64):
            cmd += ["--note", f"{note}:1.5:1.5"]
        r = render_in_host(c, cmd, report, f"the host could not run the {args.format} build")
        if r is None:
            return c.close(f"{args.format} harmony in Ardour")
        latency = r["latency"] / 48000.0
        for start, end, note, name in ((0.6, 1.3, 67, "G4 over C major"), (2.1, 2.8, 69, "A4 over A minor")):
            rc, text, _ = run([args.wavcheck, "measure", out, "--from", f"{start + latency:.4f}",
                               "--to", f"{end + latency:.4f}", "--lo", "200", "--hi", "800"])
            rows = [row for row in wavcheck_fields(text) if "f0_hz" in row]
            expected = 440.0 * 2 ** ((note - 69) / 12)
            for row in rows:
                off = cents(float(row["f0_hz"]), expected)
                print(f"channel {row['channel']}: {name}: {float(row['f0_hz']):.2f} Hz, {off:+.2f} cents, "
                      f"{float(row['rms_dbfs']):.1f} dBFS")
                c.check(abs(off) < 10 and float(row["rms_dbfs"]) > -40,
                        f"channel {row['channel']}: {name} expected, heard {row['f0_hz']} Hz at {row['rms_dbfs']} dBFS")
            c.check(len(rows) == 2, f"cannot measure the output\n{text}")
        return c.close(f"{args.format} harmony in Ardour")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- lv2-metadata ----------------------------------------------------------------

def test_lv2_metadata(args):
    c = Checks()
    table = read_table(args.table)
    env = dict(os.environ)
    path = os.path.abspath(args.lv2_path).rstrip("/")
    bundle = path if path.endswith(".lv2") else None
    env["LV2_PATH"] = os.path.dirname(path) if bundle else path

    listed = subprocess.run(["lv2ls"], env=env, stdout=subprocess.PIPE, text=True, timeout=60).stdout.split()
    c.check(args.uri in listed, f"lv2ls does not list {args.uri}")

    info = subprocess.run(["lv2info", args.uri], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=60).stdout
    ports = []
    for block in re.split(r"\n\s*Port \d+:\n", info)[1:]:
        types = re.findall(r"#(\w+Port)\b", block)
        ports.append({
            "types": set(types),
            "symbol": (re.search(r"Symbol:\s+(\S+)", block) or [None, ""])[1],
            "group": (re.search(r"Group:\s+(\S+)", block) or [None, ""])[1],
            "designation": (re.search(r"Designation:\s+(\S+)", block) or [None, ""])[1],
            "optional": "connectionOptional" in block,
        })

    def audio(direction):
        return [p for p in ports if {"AudioPort", direction} <= p["types"]]

    ins, outs = audio("InputPort"), audio("OutputPort")
    groups = []
    for p in ins:
        if p["group"] not in groups:
            groups.append(p["group"])
    main = [p for p in ins if groups and p["group"] == groups[0]]
    side = [p for p in ins if len(groups) > 1 and p["group"] == groups[1]]
    print(f"lv2info: {len(ports)} ports, audio in {len(ins)} in {len(groups)} group(s), audio out {len(outs)}")
    c.check(len(groups) == 2, f"the audio inputs form {len(groups)} groups, not main and sidechain")
    for name, group in (("main input", main), ("output", outs)):
        c.check(len(group) == 2 and [p["designation"].rsplit("#", 1)[-1] for p in group] == ["left", "right"],
                f"the {name} is not a left/right pair")
    c.check(all(not p["optional"] for p in main), "the main input ports are marked optional")
    c.check(len(side) == 2 and all(p["optional"] for p in side),
            "the sidechain is not a pair of optional input ports")

    # Atom ports, MIDI and the parameters are in the plug-in's Turtle description.
    dump_dir = tempfile.mkdtemp(prefix="sv-lv2-")
    try:
        dump = os.path.join(dump_dir, "plugin.ttl")
        subprocess.run(["lv2info", "-p", dump, args.uri], env=env, stdout=subprocess.DEVNULL, timeout=60)
        ttl = open(dump, encoding="utf-8").read() if os.path.exists(dump) else ""
    finally:
        shutil.rmtree(dump_dir, ignore_errors=True)
    atom_in = [p for p in ports if {"AtomPort", "InputPort"} <= p["types"]]
    c.check(len(atom_in) == 1, f"{len(atom_in)} atom input ports, expected one for MIDI and parameters")
    midi = re.search(r"atom#supports>[^;\]]*midi#MidiEvent", ttl)
    c.check(midi is not None, "no input port takes MIDI events")
    writable = re.search(r"patch#writable>(.*?)[;\]]", ttl, re.S)
    ids = re.findall(r"<" + re.escape(args.uri) + r"[:#/]([^>]+)>", writable.group(1)) if writable else []
    print(f"lv2info -p: {len(ids)} writable parameters")
    c.check(sorted(ids) == sorted(row["id"] for row in table),
            f"writable parameters differ from the table: {sorted(set(ids) ^ {row['id'] for row in table})}")

    # Port-group names come from the bundle's own description.
    if bundle is None:
        candidates = [os.path.join(path, d) for d in os.listdir(path) if d.endswith(".lv2")]
        bundle = candidates[0] if len(candidates) == 1 else None
    names = {}
    if bundle and os.path.exists(os.path.join(bundle, "dsp.ttl")):
        text = open(os.path.join(bundle, "dsp.ttl"), encoding="utf-8").read()
        for m in re.finditer(r":(\w+_group_\d+)\s*\n?\s*a pg:(\w+)Group\s*;(.*?)\s\.\s", text, re.S):
            label = re.search(r'lv2:name "([^"]*)"', m.group(3))
            names[m.group(1)] = label.group(1) if label else ""
    short = lambda uri: uri.rsplit(":", 1)[-1]
    if groups and len(groups) == 2 and outs:
        c.check(names.get(short(groups[0])) == "Input", f"main input group named {names.get(short(groups[0]))!r}")
        c.check(names.get(short(groups[1])) == "Sidechain", f"sidechain group named {names.get(short(groups[1]))!r}")
        c.check(names.get(short(outs[0]["group"])) == "Output", f"output group named {names.get(short(outs[0]['group']))!r}")
    return c.close("LV2 metadata")


# --- harness-midi -------------------------------------------------------------------

SYNTH_URI = "https://community.ardour.org/node/7596"  # Ardour's own "ACE Reasonable Synth"


def write_midi_file(path):
    """Format 1, 480 ticks a quarter: 120 bpm, then from tick 960 (1.0 s) 60 bpm;
    E5 on at tick 960, off at tick 1200 (1.5 s at the new tempo; 1.25 s had the
    tempo change been missed), the note-off as running-status note-on velocity 0."""
    def varlen(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.insert(0, 0x80 | (v & 0x7F))
            v >>= 7
        return bytes(out)

    def track(events):
        body = b"".join(varlen(delta) + data for delta, data in events) + b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body

    tempo = track([(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big")),
                   (960, b"\xff\x51\x03" + (1000000).to_bytes(3, "big"))])
    notes = track([(960, b"\x90\x4c\x64"), (240, b"\x4c\x00")])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 2, 480) + tempo + notes)


def test_harness_midi(args):
    c = Checks()
    work = tempfile.mkdtemp(prefix="sv-host-midi-")
    try:
        silence = os.path.join(work, "silence.wav")
        out = os.path.join(work, "out.wav")
        report = os.path.join(work, "report.json")
        mid = os.path.join(work, "notes.mid")
        write_midi_file(mid)
        run([args.wavcheck, "gen", silence, "--kind", "silence", "--seconds", "2", "--rate", "48000"])
        rc, text, seconds = run([sys.executable, RENDER, "--format", "LV2", "--plugin", SYNTH_URI,
                                 "--in", silence, "--out", out, "--report", report,
                                 "--note", "69:0.25:0.5:100", "--midi", mid])
        print(text.strip())
        print(f"host run: {seconds:.1f} s")
        if not c.check(rc == 0, "the host run failed"):
            return c.close("harness MIDI")
        with open(report, encoding="utf-8") as f:
            r = json.load(f)
        c.check(r.get("fed_events") == 4, f"the feeder delivered {r.get('fed_events')} MIDI events, not 4")

        def measure(start, end):
            rc, text, _ = run([args.wavcheck, "measure", out, "--from", str(start), "--to", str(end)])
            rows = [row for row in wavcheck_fields(text) if "rms_dbfs" in row]
            print(f"[{start}, {end}) s: " + "; ".join(
                f"rms {float(row['rms_dbfs']):.1f} dBFS f0 {float(row['f0_hz']):.2f} Hz" for row in rows))
            return rows

        for row in measure(0.0, 0.25):
            c.check(float(row["rms_dbfs"]) < -100, "sound before the first note-on")
        whole = measure(0.0, 2.0)
        for row in whole:
            c.check(12000 <= int(row["onset"]) <= 12002,
                    f"the first note starts at sample {row['onset']}, not 12000 (0.25 s)")
        for row in measure(0.3, 0.7):
            c.check(abs(cents(float(row["f0_hz"]), 440.0)) < 2, f"the --note A4 sounds at {row['f0_hz']} Hz")
        for row in measure(1.3, 1.45):
            e5 = 440.0 * 2 ** (7 / 12)
            # A missed tempo change ends the note at 1.25 s: about -43 dBFS here.
            c.check(float(row["rms_dbfs"]) > -35 and abs(cents(float(row["f0_hz"]), e5)) < 2,
                    f"the MIDI file's E5 is not sounding at 1.3-1.45 s ({row['f0_hz']} Hz, {row['rms_dbfs']} dBFS)")
        return c.close("harness MIDI")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- wavcheck -------------------------------------------------------------------------

def test_wavcheck(args):
    c = Checks()
    work = tempfile.mkdtemp(prefix="sv-wavcheck-")
    try:
        def gen(name, *extra):
            path = os.path.join(work, name)
            run([args.wavcheck, "gen", path, "--seconds", "2", *extra])
            return path

        ref = gen("ref.wav")
        rc, text, _ = run([args.wavcheck, "measure", ref, "--expect-hz", "440", "--expect-f0", "440",
                           "--expect-rms-dbfs", "-15.0103", "--rms-tol", "0.01", "--cents-tol", "0.1"])
        c.check(rc == 0, "a 440 Hz sine at -12 dBFS peak is not measured as one:\n" + text)
        cases = [("an identical copy", gen("same.wav"), True, 0),
                 ("a copy 480 samples late", gen("late.wav", "--offset", "0.01"), True, 480),
                 ("a copy 0.15 dB louder", gen("loud.wav", "--dbfs", "-11.85"), False, None),
                 ("a copy 1.2 cents sharp", gen("sharp.wav", "--hz", "440.3"), False, None)]
        for what, path, should_pass, delay in cases:
            rc, text, _ = run([args.wavcheck, "compare", ref, path, "--rms-tol", "0.1", "--cents-tol", "1"])
            c.check((rc == 0) == should_pass, f"compare with {what}: exit {rc}\n{text}")
            if delay is not None:
                delays = {int(row["delay_samples"]) for row in wavcheck_fields(text) if "delay_samples" in row}
                c.check(delays == {delay}, f"compare with {what}: delay {delays}")
        return c.close("wavcheck")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("test", choices=["plugin", "harmony", "lv2-metadata", "harness-midi", "wavcheck"])
    parser.add_argument("--format", choices=["VST3", "LV2"])
    parser.add_argument("--plugin", help="VST3 bundle or LV2 URI")
    parser.add_argument("--uri", help="LV2 URI")
    parser.add_argument("--lv2-path", help="LV2 bundle or the folder holding it")
    parser.add_argument("--name", default="Sonvero", help="the plug-in name a host must show")
    parser.add_argument("--table", default=os.path.join(HERE, "harmony-params.tsv"))
    parser.add_argument("--wavcheck", required=True, help="the sv_wavcheck program")
    args = parser.parse_args()
    return {"plugin": test_plugin, "harmony": test_harmony, "lv2-metadata": test_lv2_metadata,
            "harness-midi": test_harness_midi, "wavcheck": test_wavcheck}[args.test](args)


if __name__ == "__main__":
    sys.exit(main())
