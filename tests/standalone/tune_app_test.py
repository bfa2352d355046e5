#!/usr/bin/env python3
"""Sonvero Tune as a person starts it: the real application under Xvfb with a
window manager (openbox) and no sound card.

  tests/ui/window/run-under-x.sh python3 tune_app_test.py APP

Each run starts the application with its own home folder, waits for its
window, closes the window as a person would (the window manager's close
request, which makes the application save its state) and checks the settings
file it leaves behind ("~/.config/Sonvero Tune.settings"):

  1. a first start writes the settings file, with the processor's default
     state under "filterState";
  2. a state put into the settings file is loaded at the next start and saved
     again at its end, so it survives a restart;
  3. a hostile state in the settings file (an entity bomb) is refused: the
     application still starts and quits, and saves its default state;
  4. the editor opens at the width kept in the state, and the "Options"
     menu works: "Audio/MIDI Settings..." opens its dialog, and "Reset to
     default state" drops the saved state (the window returns to the
     editor's first size, and the defaults are saved at the end).

  tune_app_test.py APP [PICTURE_FOLDER]

writes pictures of the window (the first start, the kept width, the menu)
into PICTURE_FOLDER when given.

Exit status 0 when every check passes.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

WINDOW = "Sonvero Tune"
SETTINGS = os.path.join(".config", "Sonvero Tune.settings")
# JUCE's MemoryBlock base-64 form: "<byte count>." then 6-bit groups taken
# from the bytes' little-endian bit stream, in this alphabet.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
DEFAULTS = {"retune_speed": 0.15, "flex_tune": 1.0, "humanize": 0.0, "throat": 0.0, "nat_vibrato": 0.0,
            "tracking": 0.55, "mode": 0.0, "root_note": 0.0, "scale_type": 0.0, "custom_notes": 4095.0,
            "key_stability": 0.6, "key_hold": 0.0, "voice_range": 1.0, "engine": 3.0, "key_reset": 0.0}


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def juce_base64_decode(text):
    count, _, chars = text.partition(".")
    value = 0
    for i, c in enumerate(chars):
        value |= ALPHABET.index(c) << (6 * i)
    n = int(count)
    return (value & ((1 << (8 * n)) - 1)).to_bytes(n, "little")


def juce_base64_encode(data):
    value = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(ALPHABET[(value >> (6 * i)) & 63] for i in range(chars)))


def state_block(xml_text):
    body = xml_text.encode("utf-8")
    return struct.pack("<II", 0x21324356, len(body)) + body + b"\0"


def read_settings(home):
    path = os.path.join(home, SETTINGS)
    if not os.path.isfile(path):
        fail("no settings file at " + path)
    return {v.get("name"): v.get("val") for v in ET.parse(path).getroot().iter("VALUE")}


def write_filter_state(home, xml_text):
    path = os.path.join(home, SETTINGS)
    tree = ET.parse(path)
    for v in tree.getroot().iter("VALUE"):
        if v.get("name") == "filterState":
            v.set("val", juce_base64_encode(state_block(xml_text)))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def saved_state(home):
    block = juce_base64_decode(read_settings(home).get("filterState", ""))
    magic, length = struct.unpack("<II", block[:8])
    if magic != 0x21324356 or length != len(block) - 9 or block[-1] != 0:
        fail("filterState is not a saved-state block")
    root = ET.fromstring(block[8:8 + length].decode("utf-8"))
    if root.tag != "TUNER_PARAMETERS":
        fail("filterState root is " + root.tag)
    values = {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}
    return root, values


def xdotool(*args, timeout=30):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)


def geometry(window):
    """The window's size (width, height) as X reports it, frame included."""
    out = xdotool("getwindowgeometry", window).stdout
    for line in out.splitlines():
        if "Geometry:" in line:
            w, h = line.split()[-1].split("x")
            return int(w), int(h)
    fail("no geometry for window %s: %r" % (window, out))


def settled_geometry(window, timeout=30.0):
    """The window's size once it has stopped changing: the wrapper and the
    window manager may resize it a few times while it opens."""
    deadline = time.monotonic() + timeout
    previous = None
    while time.monotonic() < deadline:
        current = geometry(window)
        if current == previous:
            return current
        previous = current
        xdotool("sleep", "0.3")
    fail("the window's size never settled")


def wait_for(condition, what, timeout=60.0, fatal=True):
    """Polls the condition (each poll waits on X); fails when it never holds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        xdotool("sleep", "0.1")
    if fatal:
        fail("timed out waiting for " + what)
    return None


def picture(folder, name):
    if folder and shutil.which("import"):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], timeout=60)


def visible_windows():
    return xdotool("search", "--onlyvisible", "--name", ".").stdout.split()


def choose_option(window, last, done):
    """Opens the title bar's "Options" menu and clicks its first or last item,
    until done() holds. JUCE's menus highlight the item under the mouse on a
    timer of their own and ignore a click that comes before it; a click that
    did nothing is therefore tried again, with the menu opened afresh."""
    settle = 0.2
    for _ in range(6):
        before = set(visible_windows())
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", "--window", window, "37", "15", "click", "1")
        menus = wait_for(lambda: [w for w in visible_windows() if w not in before], "the Options menu")
        menu = menus[0]
        width, height = geometry(menu)
        xdotool("mousemove", "--window", menu, str(width // 2), str(height - 10 if last else 12))
        xdotool("sleep", str(settle))
        xdotool("click", "1")
        result = wait_for(done, "the menu's action", timeout=5.0, fatal=False)
        if result:
            return result
        xdotool("key", "Escape")
        wait_for(lambda: menu not in visible_windows(), "the menu to close", timeout=5.0, fatal=False)
        settle *= 2
    fail("the Options menu's item did nothing")


def run_app(app, home, session=None):
    """Starts the application, waits for its window, runs session(window) if
    given, closes the window; returns its exit status."""
    env = dict(os.environ, HOME=home)
    # The application's messages go to a file: a pipe nobody drains could
    # block it, and reading one while it still runs would block this test.
    errors = tempfile.TemporaryFile(mode="w+")
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        # Polled rather than "search --sync": a search gives up with an X
        # error when a window it is looking at vanishes, which happens while
        # the application is starting on a busy machine.
        window, last = None, None
        deadline = time.monotonic() + 90
        while window is None and process.poll() is None and time.monotonic() < deadline:
            last = xdotool("search", "--onlyvisible", "--name", "^%s$" % WINDOW)
            if last.returncode == 0 and last.stdout.split():
                window = last.stdout.split()[0]
            else:
                time.sleep(0.2)
        if window is None or process.poll() is not None:
            status = process.poll()
            if status is None:
                process.kill()
                process.wait()
            errors.seek(0)
            fail("no window appeared (exit status %s; last search: %s): %s"
                 % (status, last.stderr.strip() if last is not None else "none", errors.read()))
        if session is not None:
            session(window)
        # The window manager's close request, as the title bar's close button
        # or Alt+F4 sends it; retried in case the first key press came before
        # the window had the focus.
        for _ in range(10):
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "--clearmodifiers", "alt+F4")
            try:
                return process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        fail("the application did not quit when its window was closed")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    app = os.path.abspath(sys.argv[1])
    pictures = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    if not os.environ.get("DISPLAY"):
        fail("no display: run it through tests/ui/window/run-under-x.sh")
    home = tempfile.mkdtemp(prefix="tune-home-")
    try:
        # 1. First start: the default state is saved, and the editor opens at
        # its own size (the frame around it: the window manager's border, the
        # wrapper's title bar and its muted-input notice).
        sizes = {}

        def first_start(window):
            sizes["first"] = settled_geometry(window)
            picture(pictures, "app-first-start")

        status = run_app(app, home, first_start)
        if status != 0:
            fail("first run did not end cleanly: %s" % status)
        settings = read_settings(home)
        if settings.get("shouldMuteInput") != "1":
            fail("input not muted by default: %r" % settings.get("shouldMuteInput"))
        root, values = saved_state(home)
        if len(values) != 15:
            fail("%d parameters saved" % len(values))
        for key, value in DEFAULTS.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("default %s saved as %s" % (key, values.get(key)))
        print("first start: settings file with the default state", flush=True)

        # 2. A state in the settings file survives a restart.
        wanted = dict(DEFAULTS, retune_speed=0.42, mode=2.0, custom_notes=1234.0, engine=0.0, throat=-0.5,
                      key_hold=1.0)
        params = "".join('<PARAM id="%s" value="%r"/>' % kv for kv in wanted.items())
        write_filter_state(home, '<?xml version="1.0" encoding="UTF-8"?> '
                                 '<TUNER_PARAMETERS editorWidth="777">%s</TUNER_PARAMETERS>' % params)
        if run_app(app, home) != 0:
            fail("second run did not end cleanly")
        root, values = saved_state(home)
        for key, value in wanted.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("%s came back as %s, not %s" % (key, values.get(key), value))
        if root.get("editorWidth") != "777":
            fail("editorWidth came back as %r" % root.get("editorWidth"))
        print("restart: the state in the settings file was loaded and saved again", flush=True)

        # 3. A hostile state is refused without harm.
        write_filter_state(home, '<?xml version="1.0"?><!DOCTYPE TUNER_PARAMETERS [<!ENTITY a "&a;&a;">]>'
                                 '<TUNER_PARAMETERS editorWidth="&a;"><PARAM id="mode" value="3"/></TUNER_PARAMETERS>')
        if run_app(app, home) != 0:
            fail("run with a hostile state did not end cleanly")
        root, values = saved_state(home)
        for key, value in DEFAULTS.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("after a hostile state %s is %s" % (key, values.get(key)))
        print("hostile state: refused, defaults saved", flush=True)

        # 4. The kept width, the Options menu's settings dialog, and "Reset to
        # default state".
        frame_width = sizes["first"][0] - 560
        wanted = dict(DEFAULTS, retune_speed=0.8, mode=1.0, key_hold=1.0)
        params = "".join('<PARAM id="%s" value="%r"/>' % kv for kv in wanted.items())
        write_filter_state(home, '<TUNER_PARAMETERS editorWidth="616">%s</TUNER_PARAMETERS>' % params)

        def reset_session(window):
            width = settled_geometry(window)[0]
            if width - frame_width != 616:
                fail("the editor opened %d wide, not at the kept 616 (window %d wide; at the first start %r, of which the frame %d)"
                     % (width - frame_width, width, sizes["first"], frame_width))
            picture(pictures, "app-kept-width")

            settings_dialog = lambda: xdotool("search", "--onlyvisible", "--name", "^Audio/MIDI Settings$").stdout.split()
            dialog = choose_option(window, last=False, done=settings_dialog)[0]
            picture(pictures, "app-audio-settings")
            xdotool("windowactivate", "--sync", dialog)
            xdotool("key", "--clearmodifiers", "alt+F4")
            wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Audio/MIDI Settings$").returncode != 0,
                     "the settings dialog to close")

            # A new processor and editor: the editor's first size again.
            choose_option(window, last=True, done=lambda: geometry(window)[0] - frame_width == 560)
            picture(pictures, "app-after-reset")

        if run_app(app, home, reset_session) != 0:
            fail("run with the Options menu did not end cleanly")
        root, values = saved_state(home)
        for key, value in DEFAULTS.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("after a reset %s was saved as %s" % (key, values.get(key)))
        if root.get("editorWidth") != "560":
            fail("after a reset editorWidth came back as %r" % root.get("editorWidth"))
        print("Options menu: audio settings dialog, reset to the default state", flush=True)
        print("4 passed, 0 failed", flush=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
