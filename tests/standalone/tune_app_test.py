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
import sys
import tempfile

from standalone_app import (choose_option, close_window, fail, find_windows, geometry, picture, read_settings,
                            run_app, saved_state, settings_path, settled_geometry, wait_for, write_filter_state)

NAME = "Sonvero Tune"
ROOT = "TUNER_PARAMETERS"
DEFAULTS = {"retune_speed": 0.15, "flex_tune": 1.0, "humanize": 0.0, "throat": 0.0, "nat_vibrato": 0.0,
            "tracking": 0.55, "mode": 0.0, "root_note": 0.0, "scale_type": 0.0, "custom_notes": 4095.0,
            "key_stability": 0.6, "key_hold": 0.0, "voice_range": 1.0, "engine": 3.0, "key_reset": 0.0}


def main():
    app = os.path.abspath(sys.argv[1])
    pictures = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    if not os.environ.get("DISPLAY"):
        fail("no display: run it through tests/ui/window/run-under-x.sh")
    home = tempfile.mkdtemp(prefix="tune-home-")
    settings_file = settings_path(home, NAME)
    try:
        # 1. First start: the default state is saved, and the editor opens at
        # its own size (the frame around it: the window manager's border, the
        # wrapper's title bar and its muted-input notice).
        sizes = {}

        def first_start(window):
            sizes["first"] = settled_geometry(window)
            picture(pictures, "app-first-start")

        status = run_app(app, home, NAME, first_start)
        if status != 0:
            fail("first run did not end cleanly: %s" % status)
        settings = read_settings(settings_file)
        if settings.get("shouldMuteInput") != "1":
            fail("input not muted by default: %r" % settings.get("shouldMuteInput"))
        root, values = saved_state(settings_file, ROOT)
        if len(values) != 15:
            fail("%d parameters saved" % len(values))
        # The editor's own width, or the window's frame below is wrong too.
        if root.get("editorWidth") != "560":
            fail("the editor opened %s wide, not at its own 560 (window %r)" % (root.get("editorWidth"), sizes["first"]))
        for key, value in DEFAULTS.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("default %s saved as %s" % (key, values.get(key)))
        print("first start: settings file with the default state", flush=True)

        # 2. A state in the settings file survives a restart.
        wanted = dict(DEFAULTS, retune_speed=0.42, mode=2.0, custom_notes=1234.0, engine=0.0, throat=-0.5,
                      key_hold=1.0)
        params = "".join('<PARAM id="%s" value="%r"/>' % kv for kv in wanted.items())
        write_filter_state(settings_file, '<?xml version="1.0" encoding="UTF-8"?> '
                                 '<TUNER_PARAMETERS editorWidth="777">%s</TUNER_PARAMETERS>' % params)
        if run_app(app, home, NAME) != 0:
            fail("second run did not end cleanly")
        root, values = saved_state(settings_file, ROOT)
        for key, value in wanted.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("%s came back as %s, not %s" % (key, values.get(key), value))
        if root.get("editorWidth") != "777":
            fail("editorWidth came back as %r" % root.get("editorWidth"))
        print("restart: the state in the settings file was loaded and saved again", flush=True)

        # 3. A hostile state is refused without harm.
        write_filter_state(settings_file, '<?xml version="1.0"?><!DOCTYPE TUNER_PARAMETERS [<!ENTITY a "&a;&a;">]>'
                                 '<TUNER_PARAMETERS editorWidth="&a;"><PARAM id="mode" value="3"/></TUNER_PARAMETERS>')
        if run_app(app, home, NAME) != 0:
            fail("run with a hostile state did not end cleanly")
        root, values = saved_state(settings_file, ROOT)
        for key, value in DEFAULTS.items():
            if abs(values.get(key, -99) - value) > 1e-6:
                fail("after a hostile state %s is %s" % (key, values.get(key)))
        print("hostile state: refused, defaults saved", flush=True)

        # 4. The kept width, the Options menu's settings dialog, and "Reset to
        # default state".
        frame_width = sizes["first"][0] - 560
        wanted = dict(DEFAULTS, retune_speed=0.8, mode=1.0, key_hold=1.0)
        params = "".join('<PARAM id="%s" value="%r"/>' % kv for kv in wanted.items())
        write_filter_state(settings_file, '<TUNER_PARAMETERS editorWidth="616">%s</TUNER_PARAMETERS>' % params)

        def reset_session(window):
            width = settled_geometry(window)[0]
            if width - frame_width != 616:
                fail("the editor opened %d wide, not at the kept 616 (window %d wide; at the first start %r, of which the frame %d)"
                     % (width - frame_width, width, sizes["first"], frame_width))
            picture(pictures, "app-kept-width")

            settings_dialog = lambda: find_windows("Audio/MIDI Settings")
            dialog = choose_option(window, last=False, done=settings_dialog)[0]
            picture(pictures, "app-audio-settings")
            close_window(dialog)
            wait_for(lambda: not settings_dialog(), "the settings dialog to close")

            # A new processor and editor: the editor's first size again.
            choose_option(window, last=True, done=lambda: geometry(window)[0] - frame_width == 560)
            picture(pictures, "app-after-reset")

        if run_app(app, home, NAME, reset_session) != 0:
            fail("run with the Options menu did not end cleanly")
        root, values = saved_state(settings_file, ROOT)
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
