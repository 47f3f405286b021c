#!/usr/bin/env python3
"""Smoke test of the GTK backend through gtk_smoke on a private X server and sound server:
the window and its drawing, keys, wheel, clicks, a menu shortcut, a looping sound and a
hidden web view's page sound. One program runs for the whole test; its cases run in order
(their names are numbered), each going on from where the one before left it.
Usage: smoke.py PATH/TO/gtk_smoke"""

import contextlib
import math
import os
import queue
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from realstack import (Desktop, enter_private_namespaces, gtk_complaints, level, read_wav,  # noqa: E402
                       rms, tone_wav, wait_for, write_bmp)

LOOP_HZ, PAGE_HZ = 440, 1000
# The looped sound is short, so that the loop has many loop points; the one played once is
# long enough to show a cut end.
LOOP_SECONDS, ONCE_SECONDS = 0.25, 0.5
BACKDROP, CANVAS, NEEDLE = (0x20, 0x40, 0xC0), (0xE0, 0x10, 0x10), (0xFF, 0x80, 0x00)
# Lines gtk_smoke prints of its own accord, which no case waits for.
TRACES = ("pressed ", "drawn ")
binary = None  # set from the command line


def frange(start, stop, step):
    """start, start + step, ... up to stop (at least start itself)."""
    values = [start]
    while values[-1] + step <= stop:
        values.append(values[-1] + step)
    return values


class Program:
    """gtk_smoke with its printed lines collected as they come."""

    def __init__(self, desktop, argv):
        self.err_path = desktop.path("smoke.err")
        with open(self.err_path, "wb") as err:
            self.p = desktop.spawn(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=err, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\n"))

    def send(self, command):
        try:
            self.p.stdin.write(command + "\n")
            self.p.stdin.flush()
        except BrokenPipeError:
            raise RuntimeError("gtk_smoke ended (status %s) before %r; it said:\n%s"
                               % (self.p.poll(), command, self.errors())) from None

    def errors(self):
        """What the program wrote to its standard error so far."""
        try:
            with open(self.err_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def expect(self, timeout=5):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def drain(self, quiet=0.4):
        """Every line that arrives until none has come for `quiet` seconds."""
        got = []
        while True:
            line = self.expect(quiet)
            if line is None:
                return got
            got.append(line)

    def said(self, count, timeout=10, extra=0.3):
        """The lines the program says (traces left out): waits until `count` have come, or
        `timeout` s, then takes whatever more comes within `extra` s, so that a line too many
        shows too."""
        got, end = [], time.monotonic() + timeout
        while len(got) < count:
            line = self.expect(max(end - time.monotonic(), 0.01))
            if line is None:
                break
            if not line.startswith(TRACES):
                got.append(line)
        return got + [line for line in self.drain(extra) if not line.startswith(TRACES)]

    def until(self, wanted, timeout=10):
        """Waits for the line `wanted`, passing over others; True when it came in time."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.expect(max(end - time.monotonic(), 0.01)) == wanted:
                return True
        return False


def xdo(desktop, *args):
    return subprocess.run(["xdotool", *args], env=desktop.env, capture_output=True, text=True,
                          timeout=10).stdout.strip()


def geometry(desktop, wid):
    out = subprocess.run(["xwininfo", "-id", wid], env=desktop.env, capture_output=True,
                         text=True, timeout=10).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def screenshot(desktop, wid, width, height):
    raw = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"], env=desktop.env,
                         capture_output=True, timeout=20).stdout
    if len(raw) < width * height * 3:
        return None
    return lambda x, y: tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])


def bounding_box(pixel, width, height, colour):
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if pixel(x, y) == colour:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else None


def noise_floor(samples, rate, until):
    """The level of either tone in the recording before the first sound was asked for (at
    `until` s, a mark of the recorder: nothing asked for later lies before it)."""
    noise = samples[:int(until * rate)]
    return max(level(noise, rate, LOOP_HZ), level(noise, rate, PAGE_HZ), 1e-4)


def loud_stretch(samples, rate, start, quiet=0.1):
    """The first loud sound at or after `start` s of the recording: where it begins and where
    it ends (at the first `quiet` s without a loud 10 ms block), in seconds; None when
    nothing loud follows, or when the recording does not yet reach `quiet` s past its end.
    Where a sound lies in the recording is found, not assumed: how far behind the recorder
    runs depends on the load."""
    step = rate // 100
    loud = [rms(samples[i:i + step]) > 0.05 for i in range(int(start * rate), len(samples) - step, step)]
    if True not in loud:
        return None
    onset = loud.index(True)
    end = onset
    while end < len(loud) and True in loud[end:end + int(quiet * 100)]:
        end += 1
    if end + int(quiet * 100) > len(loud):
        return None
    while not loud[end - 1]:
        end -= 1
    return start + onset * 0.01, start + end * 0.01


def breaks(samples, rate, start, stop, frequency):
    """Where a steady tone from `start` to `stop` s of the recording breaks: the 10 ms blocks
    where it falls below 0.3 (from 0.5) or is out of step with the block before by more than
    a tenth of a turn, grouped into places of adjacent blocks, each given by the seconds from
    `start` of its first block. A silence breaks the tone, and so does a jump in it, however
    short."""
    step, places, before = rate // 100, [], None
    w = 2 * math.pi * frequency / rate
    for first in range(int(start * rate), int(stop * rate) - step, step):
        # The tone's phase against the recording's own clock: steady while the tone is.
        re = sum(samples[n] * math.cos(w * n) for n in range(first, first + step))
        im = sum(samples[n] * math.sin(w * n) for n in range(first, first + step))
        phase = math.atan2(im, re)
        broken = 2 * math.hypot(re, im) / step < 0.3 or (
            before is not None and abs(math.remainder(phase - before, 2 * math.pi)) > 0.2 * math.pi)
        before = phase
        if broken:
            t = round(first / rate - start, 2)
            if places and t - places[-1][-1] < 0.035:
                places[-1].append(t)
            else:
                places.append([t])
    return [p[0] for p in places]


class Smoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        stack = contextlib.ExitStack()
        cls.addClassCleanup(stack.close)
        # The reaper fires before CTest's limit of 240 s, so that a hang shows where it was;
        # a run takes about 25 s, and over 100 s on a heavily loaded machine.
        d = cls.desktop = stack.enter_context(Desktop(timeout=220))
        page = ('<!doctype html><html><body><audio autoplay loop src="/tone.wav"></audio>'
                '</body></html>').encode()
        cls.server = d.serve({"/tone.html": page, "/quiet.html": b"<!doctype html><p>quiet</p>",
                              "/tone.wav": tone_wav(PAGE_HZ, 1.0)})
        with open(d.path("loop.wav"), "wb") as f:
            f.write(tone_wav(LOOP_HZ, LOOP_SECONDS))
        with open(d.path("once.wav"), "wb") as f:
            f.write(tone_wav(LOOP_HZ, ONCE_SECONDS))
        write_bmp(d.path("backdrop.bmp"), 340, 46, 0x2040C0)
        write_bmp(d.path("canvas.bmp"), 30, 20, 0xE01010)
        cls.rec = d.record()
        cls.prog = Program(d, [binary, "--wav", d.path("loop.wav"), "--once", d.path("once.wav"),
                               "--backdrop", d.path("backdrop.bmp"), "--canvas",
                               d.path("canvas.bmp"), "--top", "100", "--left", "120"])
        stack.callback(lambda: print("gtk_smoke's standard error:\n" + cls.prog.errors()))
        cls.opened = cls.prog.expect(20)
        # Errors about the sound or the pictures may follow the Open event.
        cls.first = cls.prog.drain(1.0)
        wid = wait_for(lambda: xdo(d, "search", "--onlyvisible", "--name", "^Palmeno smoke$"), 10)
        cls.wid = wid.split()[0] if wid else None
        if cls.wid:
            cls.x, cls.y, cls.width, cls.height = geometry(d, cls.wid)
            cls.menu_height = cls.height - 46

    def setUp(self):
        if not self.wid:
            self.fail("the main window is not mapped")

    def key(self, *keys):
        xdo(self.desktop, "key", *keys)

    def pixels(self):
        """The window's pixels now: a function of (x, y) in window coordinates."""
        return screenshot(self.desktop, self.wid, self.width, self.height)

    def test_1_window_and_drawing(self):
        d = self.desktop
        self.assertEqual(self.opened, "open", "the program opens its windows")
        self.assertFalse([line for line in self.first if line.startswith("error")],
                         "the program opens its sound and pictures")
        self.assertFalse(xdo(d, "search", "--onlyvisible", "--name", "^Smoke player$"),
                         "the player window stays hidden")
        # Geometry and drawing: the content is 340x46 below the menu bar, with the
        # backdrop, the canvas picture at (250, 20) and the needle, 1 pixel wide from
        # (110, 4) to (110, 40).
        width, height, menu = self.width, self.height, self.menu_height
        self.assertEqual((self.x, self.y), (120, 100), "the window stands at left 120, top 100")
        self.assertEqual(width, 340, "the window is 340 wide")
        self.assertGreater(height, 46, "a menu bar stands above the content")
        pixel = self.pixels()
        self.assertIsNotNone(pixel, "the window can be captured")
        self.assertEqual(bounding_box(pixel, width, height, BACKDROP), (0, menu, 340, 46),
                         "the backdrop fills the 340x46 content")
        self.assertEqual(bounding_box(pixel, width, height, CANVAS), (250, menu + 20, 30, 20),
                         "the canvas picture is drawn at (250, 20)")
        self.assertEqual(bounding_box(pixel, width, height, NEEDLE), (110, menu + 4, 1, 37),
                         "the needle covers x 110 from y 4 to 40, and nothing more")

    def test_2_keys(self):
        # The window has the keyboard focus from being presented.
        xdo(self.desktop, "mousemove", "--window", self.wid, "60", str(self.menu_height + 30))
        for key, expected in (("Right", "key 29"), ("Left", "key 28"), ("space", "key 32"),
                              ("b", "key 98"), ("Return", "key 13")):
            self.key(key)
            self.assertEqual(self.prog.said(1), [expected], "key %s" % key)
        # A modifier alone gives nothing: only the key after it is heard.
        self.key("Shift_L", "Return")
        self.assertEqual(self.prog.said(1), ["key 13"], "a modifier alone gives nothing")
        self.key("ctrl+k")
        self.assertEqual(self.prog.said(2), ["enable", "menu FileBeep"],
                         "Ctrl+K brings the menus up to date and chooses the item, and is no key")
        self.key("Right")
        self.assertEqual(self.prog.said(1), ["key 29"])
        menu = self.menu_height

        def needle_moved():
            pixel = self.pixels()
            return pixel and pixel(111, menu + 20) == NEEDLE and pixel(110, menu + 20) == BACKDROP
        self.assertTrue(wait_for(needle_moved, 10), "the needle is redrawn where it moved")

    def test_3_wheel_and_clicks(self):
        for button, expected in (("4", "wheel 0 -1"), ("5", "wheel 0 1")):
            xdo(self.desktop, "click", button)
            self.assertEqual(self.prog.said(1), [expected], "wheel button %s" % button)
        xdo(self.desktop, "mousemove", "--window", self.wid, "255", str(self.menu_height + 25))
        xdo(self.desktop, "click", "1")
        self.assertEqual(self.prog.said(1, extra=0.6), ["mousedown 5 5"],
                         "one click on the canvas is one mousedown")
        # A click beside the canvas gives nothing: only the key after it is heard.
        xdo(self.desktop, "mousemove", "--window", self.wid, "20", str(self.menu_height + 25))
        xdo(self.desktop, "click", "1")
        self.key("Return")
        self.assertEqual(self.prog.said(1), ["key 13"], "a click beside the canvas gives nothing")

    def test_4_sounds(self):
        """The looping WAV, then the hidden web view's page, then another page, then the WAV
        once. Each sound is looked for in the recording from the mark taken when it was asked
        for: what is played after a mark lies at or after it, by however long the recorder
        lags."""
        prog, rec, server = self.prog, self.rec, self.server

        def samples():
            return read_wav(rec.path)

        marks = {"loop": rec.elapsed()}
        prog.send("loop")
        # The loop is heard for three seconds: twelve passes of its file.
        time.sleep(3.0)
        prog.send("state")
        self.assertEqual(prog.said(1), ["sound looping"], "a looping sound says so")
        marks["stop"] = rec.elapsed()
        prog.send("stop")
        # Until the recording holds the loop's end and a little quiet after it.
        wait_for(lambda: loud_stretch(*samples(), marks["loop"], quiet=0.3), 10)
        marks["page"] = rec.elapsed()
        prog.send("load " + server.url("/tone.html"))
        heard = wait_for(lambda: any(r[1] == "/tone.wav" for r in server.requests), 20)
        self.assertTrue(heard, "the hidden web view fetches the page's sound")
        # Under load the web process may take seconds to start playing: wait until the
        # recording holds the tone (or give up after 20 s).
        floor = noise_floor(*samples(), marks["loop"])

        def page_playing():
            x, rate = samples()
            return level(x[-rate // 2:], rate, PAGE_HZ) > 20 * floor
        wait_for(page_playing, 20, interval=0.25)
        # The page is heard on for a second, so that it is surely heard whole.
        time.sleep(1.0)
        marks["quiet"] = rec.elapsed()
        prog.send("load " + server.url("/quiet.html"))
        # The sound rests for a second and a half: Play after a rest must start at once.
        time.sleep(1.5)
        marks["play"] = rec.elapsed()
        prog.send("play")

        def state():
            prog.send("state")
            return prog.said(1, extra=0)
        # The backend alone hears the end of a sound played once; the sound asks it.
        self.assertTrue(wait_for(lambda: state() == ["sound idle"], 10),
                        "a sound played once is idle after its end")
        once = wait_for(lambda: loud_stretch(*samples(), marks["play"]), 10)

        x, rate = samples()

        def span(a, b):
            return x[int(a * rate):int(b * rate)]

        floor = noise_floor(x, rate, marks["loop"])
        loop = loud_stretch(x, rate, marks["loop"], quiet=0.3)
        self.assertIsNotNone(loop, "the looping sound is heard")
        onset, end = loop
        looping = span(onset, marks["stop"])
        # The loop plays until Stop, so from its onset up to the Stop's mark the recording
        # holds nothing but the loop.
        self.assertLess(onset - marks["loop"], 1.0, "the loop starts soon after it was asked for")
        self.assertGreaterEqual(end, marks["stop"] - 0.02, "the loop is heard until Stop")
        self.assertGreater(level(looping, rate, LOOP_HZ), 20 * floor,
                           "the looping sound is heard above the floor (%.5f)" % floor)
        # Gapless: the tone plays on across its loop points without a silence or a jump. A
        # loop that is not gapless breaks at every loop point; under load the machine adds a
        # few breaks wherever the loop stands (the sound server fills a late player's share
        # with silence and drops what comes too late), so fewer breaks than half the loop
        # points are left to it.
        loop_points = int((marks["stop"] - onset) / LOOP_SECONDS)
        places = breaks(x, rate, onset + 0.01, marks["stop"], LOOP_HZ)
        self.assertLess(len(places), loop_points / 2, "the loop plays on without a break "
                        "(breaks at %s s after its onset, %d loop points)" % (places, loop_points))
        self.assertLess(end - marks["stop"], 1.0, "Stop silences the sound soon")
        self.assertLess(level(span(end, marks["page"]), rate, LOOP_HZ), 5 * floor,
                        "Stop silences the sound")
        page_level = max(level(span(t, t + 0.5), rate, PAGE_HZ)
                         for t in frange(marks["page"], marks["quiet"] - 0.5, 0.25))
        self.assertGreater(page_level, 20 * floor, "the hidden web view's page is heard")
        # The page's tone ends within a second of the next load, and stays away.
        self.assertTrue(any(level(span(t, marks["play"]), rate, PAGE_HZ) < 5 * floor
                            for t in frange(marks["quiet"], marks["quiet"] + 1.0, 0.05)),
                        "loading another page ends the sound")
        # The one-shot run must begin soon after the command and be heard whole.
        self.assertIsNotNone(once, "the sound played once is heard")
        self.assertLess(once[0] - marks["play"], 0.7, "Play after a rest starts promptly")
        self.assertGreaterEqual(once[1] - once[0], ONCE_SECONDS - 0.015,
                                "the played sound is heard to its end (of %.2f s)" % ONCE_SECONDS)

    def test_5_quit(self):
        prog = self.prog
        prog.send("quit")
        code = prog.p.wait(timeout=10)
        self.assertEqual(code, 0, "quit ends the program with status 0")
        self.assertIn("exit 0", prog.drain(0.5))
        # GTK reports misuse as criticals and warnings and carries on: each is a fault.
        self.assertEqual(gtk_complaints(prog.errors(), {prog.p.pid}), [],
                         "GTK reports no critical or warning")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    enter_private_namespaces()
    binary = sys.argv.pop(1)
    unittest.main()
