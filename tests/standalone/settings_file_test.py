#!/usr/bin/env python3
"""A standalone program started over a settings file that is broken or
hostile: the real application under Xvfb with a window manager (openbox).

  tests/ui/window/run-under-x.sh python3 settings_file_test.py APP NAME ROOT PARAMETERS [PICTURE_FOLDER]

NAME is the program's name (its window title and its settings file
"~/.config/NAME.settings"), ROOT the root tag of its saved state and
PARAMETERS how many parameters that state holds.

Each case puts one fixture in the settings file's place and starts the
program. JUCE's wrapper would crash on it (a negative byte count), overflow
the stack (deep nesting), hang before any window (a pipe), or read through a
link. Each must end the same way: the window opens, a message box says the
program started with its defaults, the fixture is found moved aside to
"NAME.settings.bad" exactly as it was (a link still a link to the same
target, which is untouched), and a fresh settings file with the default state
is saved at the end. The next start over that file is quiet.

Exit status 0 when every case passes.
"""
import os
import shutil
import stat
import sys
import tempfile

from standalone_app import (close_window, fail, find_windows, notice_title, picture, run_app, saved_state,
                            settings_path, settled_geometry, wait_for, xdotool)


def properties(*values):
    """A settings file in JUCE's form holding the given <VALUE> elements."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n%s</PROPERTIES>\n'
            % "".join("  %s\n" % v for v in values)).encode("utf-8")


def filter_state(text):
    return properties('<VALUE name="shouldMuteInput" val="1"/>', '<VALUE name="filterState" val="%s"/>' % text)


def nested(depth):
    return properties('<VALUE name="audioSetup">%s%s</VALUE>' % ("<a>" * depth, "</a>" * depth))


# (what, how the fixture is made: a function of (settings path, home) that
# returns a check of the moved-aside fixture)
def regular_file(content):
    def make(path, home):
        with open(path, "wb") as f:
            f.write(content)

        def check(aside):
            if os.path.islink(aside) or not os.path.isfile(aside):
                fail("what was moved aside is no longer a regular file")
            with open(aside, "rb") as f:
                if f.read() != content:
                    fail("the file moved aside was changed")
        return check
    return make


def pipe(path, home):
    os.mkfifo(path)

    def check(aside):
        if not stat.S_ISFIFO(os.lstat(aside).st_mode):
            fail("what was moved aside is no longer the pipe")
    return check


def link(path, home):
    # A link to a settings file that on its own would be fine: its target
    # must come through unread and unchanged.
    target = os.path.join(home, "elsewhere.settings")
    content = filter_state("0.")
    with open(target, "wb") as f:
        f.write(content)
    os.symlink(target, path)

    def check(aside):
        if not os.path.islink(aside) or os.readlink(aside) != target:
            fail("what was moved aside is no longer the link to " + target)
        with open(target, "rb") as f:
            if f.read() != content:
                fail("the link's target was changed")
    return check


CASES = [
    ("a negative byte count in filterState", regular_file(filter_state("-5.AAAA"))),
    ("a byte count larger than the data", regular_file(filter_state("1000000.AAAA"))),
    ("a byte count that is no number", regular_file(filter_state("abc.AAAA"))),
    ("30,000 nested elements", regular_file(nested(30000))),
    ("a pipe in the file's place", pipe),
    ("a link in the file's place", link),
]


def main():
    app = os.path.abspath(sys.argv[1])
    name, root_tag, parameters = sys.argv[2], sys.argv[3], int(sys.argv[4])
    pictures = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    if not os.environ.get("DISPLAY"):
        fail("no display: run it through tests/ui/window/run-under-x.sh")

    def check_defaults_saved(path):
        if os.path.islink(path) or not os.path.isfile(path):
            fail("no fresh settings file was saved")
        root, values = saved_state(path, root_tag)
        if len(values) != parameters:
            fail("%d parameters saved, not %d" % (len(values), parameters))

    for index, (what, make) in enumerate(CASES):
        home = tempfile.mkdtemp(prefix="settings-home-")
        try:
            path = settings_path(home, name)
            os.makedirs(os.path.dirname(path))
            check_aside = make(path, home)

            def dismiss_notice(window):
                notice = wait_for(lambda: find_windows(notice_title(name)), "the notice about the settings file")[0]
                if index == 0:
                    picture(pictures, "settings-moved-aside")
                # The box's one button answers Return.
                xdotool("windowactivate", "--sync", notice)
                xdotool("key", "Return")
                if not wait_for(lambda: not find_windows(notice_title(name)), "the notice to close",
                                timeout=10.0, fatal=False):
                    close_window(notice)
                    wait_for(lambda: not find_windows(notice_title(name)), "the notice to close")

            status = run_app(app, home, name, dismiss_notice)
            if status != 0:
                fail("%s: the program did not end cleanly: %s" % (what, status))
            check_aside(path + ".bad")
            check_defaults_saved(path)

            # Once: the next start reads the fresh file and says nothing
            # (run_app fails when the notice shows).
            if index == len(CASES) - 1:
                if run_app(app, home, name, settled_geometry) != 0:
                    fail("the start after the notice did not end cleanly")
                check_defaults_saved(path)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        print("%s: moved aside, started with the defaults, said so" % what, flush=True)
    print("%d passed, 0 failed" % len(CASES), flush=True)


if __name__ == "__main__":
    main()
