#!/usr/bin/env python3
"""Acceptance tests of the real palmeno binary's keys and region menu (see harness.py).

Every key press, whatever key, ends by starting a tuning pass: on a first run with a
station under the needle, one press of any key that is not the menus' tunes it. And a
region menu of 100,000 entries opens without freezing the window, and its last entry can
be chosen.

Run one:  PALMENO_BINARY=build/default/bin/palmeno tests/e2e/keys_and_regions.py Keys.test_every_key_tunes
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import realstack  # noqa: E402

PLAYER = "/player/player.html"
# The first-run needle stands at 110 on AM: 550 kHz.
UNDER_THE_NEEDLE = "東京,MBS,550\n"
REAPER_SECONDS = 400


class Keys(unittest.TestCase):
    def session(self):
        s = harness.Session(self.id().rpartition(".")[2], harness.binary(), reaper_seconds=REAPER_SECONDS)
        self.addCleanup(s.close)
        return s

    def fresh_start(self, s):
        """Palmeno as on its first run: no settings file."""
        if os.path.exists(s.prefs_path):
            os.remove(s.prefs_path)
        s.start_palmeno()
        # Keys go to the window that has the keyboard focus.
        s.wait_for(lambda: s.x(["getwindowfocus"], check=False).strip() == s.window, 10,
                   "the window did not get the keyboard focus")

    def stop(self, s):
        s.expect_running = False
        s.desktop.kill(s.palmeno)
        s.palmeno.wait(10)

    def test_every_key_tunes(self):
        s = self.session()
        try:
            s.start_desktop()
            s.start_service()
            s.write_station_file(UNDER_THE_NEEDLE)
            # Keys that type nothing, and two that do, each the first input of a run.
            for key in ("Home", "End", "Prior", "Next", "Insert", "Delete", "F1", "F5",
                        "F12", "Pause", "Menu", "x", "ctrl+w"):
                with self.subTest(key=key):
                    self.fresh_start(s)
                    before = s.paths().count("/stream/MBS.wav")
                    s.key(key)
                    s.wait_for(lambda: s.paths().count("/stream/MBS.wav") > before, 10,
                               "%s did not tune the station under the needle" % key)
                    self.stop(s)
            # Keys the menus take start no pass: F10 opens the menu bar, Ctrl+C is Copy. Nor
            # does a modifier alone, which belongs to the key pressed with it.
            for key in ("F10", "ctrl+c", "shift"):
                with self.subTest(key=key):
                    self.fresh_start(s)
                    before = s.paths().count(PLAYER)
                    s.key(key)
                    # Nothing shows that the key was taken: a pass it started would ask for
                    # the player page within this span, which is what is watched.
                    time.sleep(1.5)
                    self.assertEqual(s.paths().count(PLAYER), before, "%s started a pass" % key)
                    s.key("Escape")
                    self.stop(s)
        except BaseException:
            s.keep_artefacts()
            raise

    def test_region_menu_of_100000_entries(self):
        s = self.session()
        try:
            s.start_desktop()
            s.start_service()
            # Every line its own region, so every line makes an entry; the last one's station
            # stands under the first-run needle.
            lines = ["地域%05d,C%d,1600\n" % (i, i) for i in range(99_999)] + ["末,MBS,550\n"]
            s.write_station_file("".join(lines))
            s.start_palmeno()
            # The menu bar, then the region menu (the third); meanwhile the needle must
            # answer the keys within a second.
            s.menu_keys("F10")
            s.key("Right", "Right")
            began = time.monotonic()
            s.key("Escape", "Escape", "Right")
            s.wait_for(lambda: s.needle_x() == 111, 1.0 + 0.5,
                       "the window did not answer while the region menu opened")
            answered = time.monotonic() - began
            print("the needle answered %.2f s after the menu began to open" % answered, file=sys.stderr)
            self.assertLess(answered, 1.0 + 0.3, "the needle moved %.2f s after the key" % answered)
            s.key("Left")
            s.wait_for(lambda: s.needle_x() == 110, 2, "the needle did not come back")
            # The last entry: the last page of the last page of the menu.
            s.menu_keys("F10")
            s.menu_keys("Right")
            s.menu_keys("Right")
            for pages in (2, 3):
                s.menu_keys("Up", "Right", shown=pages)
            s.key("Up", "Return")
            s.wait_for_request("/stream/MBS.wav", timeout=10)
            self.assertEqual(s.close_palmeno("ctrl+q"), 0)
            with open(s.prefs_path, encoding="utf-8") as f:
                self.assertEqual(f.read().splitlines()[5], "currentPlace=末")
        except BaseException:
            s.keep_artefacts()
            raise


if __name__ == "__main__":
    realstack.enter_private_namespaces()
    harness.arm_reaper(REAPER_SECONDS + 20)
    unittest.main()
