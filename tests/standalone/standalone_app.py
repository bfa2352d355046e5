"""What the standalone application tests share: starting a program under the
display the test runs on (tests/ui/window/run-under-x.sh), finding and closing
its windows with xdotool, and reading and writing JUCE's settings file
("~/.config/<name>.settings") with the state block inside it."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

# JUCE's MemoryBlock base-64 form: "<byte count>." then 6-bit groups taken
# from the bytes' little-endian bit stream, in this alphabet.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def settings_path(home, name):
    return os.path.join(home, ".config", name + ".settings")


def notice_title(name):
    """The title of the message box that says the settings file was moved aside."""
    return name + " started with its default settings"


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


def read_settings(path):
    if not os.path.isfile(path) or os.path.islink(path):
        fail("no settings file at " + path)
    return {v.get("name"): v.get("val") for v in ET.parse(path).getroot().iter("VALUE")}


def write_filter_state(path, xml_text):
    tree = ET.parse(path)
    for v in tree.getroot().iter("VALUE"):
        if v.get("name") == "filterState":
            v.set("val", juce_base64_encode(state_block(xml_text)))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def saved_state(path, root_tag):
    """The state block under "filterState": its XML root and {id: value}."""
    block = juce_base64_decode(read_settings(path).get("filterState", ""))
    magic, length = struct.unpack("<II", block[:8])
    if magic != 0x21324356 or length != len(block) - 9 or block[-1] != 0:
        fail("filterState is not a saved-state block")
    root = ET.fromstring(block[8:8 + length].decode("utf-8"))
    if root.tag != root_tag:
        fail("filterState root is " + root.tag)
    values = {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}
    return root, values


def xdotool(*args, timeout=30):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)


def find_windows(name):
    """The visible windows whose title is exactly `name`."""
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()


def geometry(window):
    """The window's size (width, height) as X reports it."""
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



def close_window(window):
    """The window manager's close request, as the title bar's close button or
    Alt+F4 sends it."""
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", "alt+F4")


def run_app(app, home, name, session=None, start_timeout=90):
    """Starts the application with HOME=home, waits for its window (titled
    `name`), runs session(window) if given, closes the window; returns the
    exit status. A window that never appears fails the test, with the exit
    status when the program ended (a negative one is the signal that killed
    it)."""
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
        deadline = time.monotonic() + start_timeout
        while window is None and process.poll() is None and time.monotonic() < deadline:
            last = xdotool("search", "--onlyvisible", "--name", "^%s$" % name)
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
                 % (status, last.stderr.strip() if last is not None else "none", errors.read()[-2000:]))
        if session is not None:
            session(window)
        if find_windows(notice_title(name)):
            fail("a notice about the settings file is showing: " + notice_title(name))
        # Retried in case the first key press came before the window had the focus.
        for _ in range(10):
            close_window(window)
            try:
                return process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        fail("the application did not quit when its window was closed")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
