#!/usr/bin/env python3
"""The measuring parts of tools/bench-desktop: the shared X connection outlives windows that
vanish, "settled" is read from the keys' answers as the docs say, memory counts each page of
a process tree once, a key is placed on the recording's clock and a tone's onset is found
where it starts. Usage: bench_desktop_test.py"""

import importlib.machinery
import importlib.util
import math
import os
import random
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from realstack import Desktop, enter_private_namespaces  # noqa: E402
from xdisplay import XDisplay  # noqa: E402

TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "bench-desktop")
loader = importlib.machinery.SourceFileLoader("bench_desktop", TOOL)
bench = importlib.util.module_from_spec(importlib.util.spec_from_loader("bench_desktop", loader))
loader.exec_module(bench)


class Clock:
    def __init__(self):
        self.now = 0.0


class FakeProgram:
    """Stands for the display and a program whose needle starts at 100. It handles a key
    at once unless it is busy (before `busy_until`, or within the span `stall`); what it
    handled is shown at the next frame (every 1/60 s), as a window's drawing is."""

    def __init__(self, clock, busy_until, stall=None):
        self.clock, self.stall = clock, stall or (0.0, busy_until)
        self.keys = []  # (time handled, step)

    def needle(self, window):
        shown = int(self.clock.now * 60) / 60.0  # the last frame
        return 100 + sum(step for t, step in self.keys if t <= shown)

    def focus(self, window):
        pass

    def key(self, name):
        begin, end = self.stall
        handled = end if begin <= self.clock.now < end else self.clock.now
        self.keys.append((handled, 1 if name == "Right" else -1))
        return self.clock.now


class SettleTest(unittest.TestCase):
    def run_settle(self, busy_until, watch=1.5, pauses=None, stall=None):
        clock = Clock()
        program = FakeProgram(clock, busy_until, stall)
        real = bench.time
        fake_time = type("FakeTime", (), {
            "monotonic": staticmethod(lambda: clock.now),
            "sleep": staticmethod(lambda s: setattr(clock, "now", clock.now + s)),
        })
        bench.time = fake_time
        try:
            return bench.settle(program, 1, 0.0, watch, pauses)
        finally:
            bench.time = real

    def test_settled_follows_the_programs_stall(self):
        # Keys sent up to 20 ms plus a frame before the stall's end are still answered in
        # time; earlier ones are not.
        prompt = 0.020 + 1 / 60.0
        for busy_until in (0.0, 0.3, 0.7):
            with self.subTest(busy_until=busy_until):
                drawn, settled, after, as_seen = self.run_settle(busy_until)
                self.assertEqual(drawn, 0.0)
                self.assertIsNotNone(settled)
                low = max(0.0, busy_until - prompt - 0.006)
                self.assertTrue(low <= settled <= max(busy_until, 0.005), settled)
                self.assertLessEqual(max(after), 0.020 + 1 / 60.0 + 0.003)
                self.assertEqual(settled, as_seen)

    def test_the_machines_pause_is_not_the_programs(self):
        # The program stands still from 0.3 to 0.4 s, so the keys sent up to 0.37 s are late
        # (70 ms of keys). A pause of the whole machine over that span explains it; one of
        # its last 10 ms leaves a stall of 60 ms, longer than the 50 ms a stall needs.
        class Paused:
            def __init__(self, begin, end):
                self.begin, self.end = begin, end

            def within(self, begin, end):
                return max(0.0, min(end, self.end) - max(begin, self.begin))

        for pause, settles_at_once in (((0.29, 0.41), True), ((0.39, 0.4), False)):
            with self.subTest(pause=pause):
                drawn, settled, after, as_seen = self.run_settle(
                    0.0, pauses=Paused(*pause), stall=(0.3, 0.4))
                self.assertGreaterEqual(as_seen, 0.3)
                if settles_at_once:
                    self.assertLess(settled, 0.01)
                else:
                    self.assertEqual(settled, as_seen)

    def test_a_program_that_never_answers_never_settles(self):
        self.assertIsNone(self.run_settle(busy_until=10.0)[1])


class XDisplayTest(unittest.TestCase):
    def test_a_vanished_window_is_not_fatal(self):
        with Desktop(timeout=60) as desktop, XDisplay(desktop.env["DISPLAY"]) as display:
            gone = 0x7ffff0  # no client has made this window
            self.assertIsNone(display.title(gone))
            self.assertIsNone(display.needle(gone))
            display.delete_window(gone)
            display.x.XSync(display.dpy, 0)


class PlaceTest(unittest.TestCase):
    def test_the_quickest_arrival_places_the_moment(self):
        # A recording whose parts of 20 ms arrive 1 to 25 ms after the sink played them.
        rate, rng = 16000, random.Random(7)
        marks = [(k * 0.02 + rng.uniform(0.001, 0.025), k * 320) for k in range(1, 400)]
        marks.sort()
        for moment in (1.0, 3.333, 7.5):
            with self.subTest(moment=moment):
                placed = bench.place(marks, moment, rate)
                self.assertLessEqual(abs(placed - moment * rate), 0.0015 * rate)
                # The length recorded by then lags by a whole part or more.
                length = max(n for t, n in marks if t <= moment)
                self.assertGreater(moment * rate - length, 0.0015 * rate)


def take(rate, seconds, tone_from=None, frequency=450, amplitude=0.3):
    """A take of noise and the cue's 880 Hz, with the station's tone from `tone_from` on."""
    rng = random.Random(3)
    samples = []
    for n in range(int(seconds * rate)):
        t = n / rate
        x = 0.1 * rng.uniform(-1, 1) + 0.2 * math.sin(2 * math.pi * 880 * t)
        if tone_from is not None and t >= tone_from:
            x += amplitude * math.sin(2 * math.pi * frequency * t)
        samples.append(int(x * 32767 / 0.7))
    return samples


class WebProcessesTest(unittest.TestCase):
    def test_a_process_new_to_its_start_counts_once(self):
        program = bench.Palmeno(None)
        for starts, expected in (([], (0, 0)),
                                 ([[{7}, {7}, {7}]], (0, 2)),
                                 # a swap on the second later tune, and back
                                 ([[{7}, {7}, {9}, {7}, {9}]], (1, 4)),
                                 # each start has processes of its own
                                 ([[{7}, {7}], [{8}, {8}, {8, 11}]], (1, 3))):
            with self.subTest(starts=starts):
                program.starts = starts
                self.assertEqual(program.web_processes_started(), expected)


class OnsetTest(unittest.TestCase):
    RATE = 16000

    def test_the_tone_is_found_where_it_starts(self):
        key = 0.5
        for starts, amplitude in ((0.5, 0.3), (0.5123, 0.3), (0.547, 0.05), (0.9, 0.3)):
            with self.subTest(starts=starts, amplitude=amplitude):
                samples = take(self.RATE, 1.6, tone_from=starts, amplitude=amplitude)
                found = bench.onset(samples, self.RATE, 450, int(key * self.RATE))
                self.assertAlmostEqual(found, starts - key, delta=0.004)

    def test_no_tone_and_a_tone_before_the_key(self):
        key = int(0.5 * self.RATE)
        self.assertIsNone(bench.onset(take(self.RATE, 1.2), self.RATE, 450, key))
        early = take(self.RATE, 1.2, tone_from=0.2)
        self.assertEqual(bench.onset(early, self.RATE, 450, key), "early")


@unittest.skipUnless(os.geteuid() == 0, "page frame numbers need root")
class MemoryTest(unittest.TestCase):
    def test_shared_pages_count_once(self):
        tree = subprocess.Popen(["sh", "-c", "sleep 30 & sleep 30 & wait"], start_new_session=True)
        try:
            bench.wait_for(lambda: len(bench.descendants(tree.pid)) == 2, 5, "the children")
            mem = bench.memory(tree.pid)
            rss = 0
            for pid in [tree.pid] + bench.descendants(tree.pid):
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    rss += sum(int(l.split()[1]) for l in f if l.startswith("Rss:")) / 1024.0
            self.assertEqual(mem["processes"], 3)
            self.assertAlmostEqual(sum(mem["share"].values()), mem["own"], places=3)
            # The two sleeps share their whole program and libc: far less than the RSS sum.
            self.assertLess(mem["own"], 0.8 * rss)
            self.assertGreater(mem["own"], 0)
            # A page one process maps alone is also in its share, and shared pages are in
            # no process's "alone".
            for k, alone in mem["alone"].items():
                self.assertLessEqual(alone, mem["share"][k] + 1e-9)
            self.assertLess(sum(mem["alone"].values()), 0.5 * mem["own"])
        finally:
            os.killpg(tree.pid, signal.SIGKILL)
            tree.wait()


if __name__ == "__main__":
    enter_private_namespaces()
    unittest.main()
