#!/usr/bin/env python3
"""Palmeno among the rest of a desktop session, with the real binary: the session ending
it by a signal, a second start while it runs, the sound server restarting under it.

Run one:  PALMENO_BINARY=build/x/bin/palmeno tests/e2e/desktop_session.py DesktopSession.test_...
"""

import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import realstack  # noqa: E402
from harness import RATE  # noqa: E402
from realstack import tone_hz  # noqa: E402

REAPER_SECONDS = 170
STREAM = "/stream/TBS.wav"
LOGO = "/static/2.0/common/images/sitelogo.png"
# The cue begins with a beep at 880 Hz; the stream tones lie below 800 Hz.
CUE_HZ = 880.0


def read_prefs(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


class DesktopSession(unittest.TestCase):
    maxDiff = None

    def session(self):
        return harness.desktop_session(self)

    def test_quit_signals_save_the_settings(self):
        """What a logout (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C (SIGINT) sends quits
        as 終了 does: the settings hold the needle's last place; a failed save gives 1."""
        with self.session() as s:
            needle = 110
            for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(signal=signum.name):
                    s.start_palmeno()
                    s.press("Right", 5)
                    needle += 5
                    s.wait_for(lambda: s.needle_x() == needle, 10, "the needle did not reach %d" % needle)
                    s.expect_running = False
                    # To Palmeno alone: its web engine's processes end with it.
                    os.kill(s.palmeno.pid, signum)
                    self.assertEqual(s.palmeno.wait(10), 0, s.log_text())
                    self.assertEqual(read_prefs(s.prefs_path)[4], "tuneBar=%d" % needle)

            # The folder for the settings is taken by a file: the save fails, and says so.
            occupied = s.path("config-is-a-file")
            with open(occupied, "w", encoding="utf-8") as f:
                f.write("occupied\n")
            s.desktop.env["XDG_CONFIG_HOME"] = occupied
            s.start_palmeno()
            s.expect_running = False
            os.kill(s.palmeno.pid, signal.SIGTERM)
            self.assertEqual(s.palmeno.wait(10), 1, s.log_text())
            self.assertIn("IOException", s.log_text())

    def test_second_start_presents_the_first(self):
        """With a session bus, a second start brings the running window forward and ends at
        once with status 0; the first goes on as it was."""
        with self.session() as s:
            bus = s.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
            address = bus.stdout.readline().decode().strip()
            bus.stdout.close()
            self.assertTrue(address, "the private session bus did not start")
            s.desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
            # A window manager, so that the window can be minimised and presented again.
            s.spawn("openbox", ["openbox"])
            s.wait_for(window_manager_runs(s), 10, "the window manager did not start")
            s.start_palmeno()
            first_window = s.window
            # The window manager frames the window once it maps; its content is then found
            # where the frame put it.
            s.wait_for(lambda: "=" in subprocess.run(
                ["xprop", "-id", s.window, "_NET_FRAME_EXTENTS"], env=s.env(), stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True, timeout=20).stdout, 10, "the window was not framed")
            s.geometry()
            s.press("Right", 3)
            s.wait_for(lambda: s.needle_x() == 113, 10, "the needle did not move")
            s.x(["windowminimize", first_window])
            s.wait_for(lambda: not s.x(["search", "--onlyvisible", "--name", "^Palmeno$"], check=False).split(),
                       10, "the window did not minimise")

            began = time.monotonic()
            second = s.spawn("palmeno-second", [s.binary], cwd=s.cwd)
            s.wait_for(lambda: os.waitid(os.P_PID, second.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None,
                       10, "the second start did not end")
            took = time.monotonic() - began
            _, raw_status, usage = os.wait4(second.pid, 0)
            second.returncode = os.waitstatus_to_exitcode(raw_status)
            cpu = usage.ru_utime + usage.ru_stime
            print("the second start ended after %.2f s, %.2f s of it on the processor" % (took, cpu))
            self.assertEqual(second.returncode, 0)
            # Most of its second goes to loading the web engine's libraries, which a loaded
            # machine stretches; the process's own time shows that it waited for nothing.
            self.assertTrue(took < 1.0 or (cpu < 1.0 and took < 5.0),
                            "the second start took %.2f s (%.2f s on the processor)" % (took, cpu))
            s.wait_for(lambda: s.x(["search", "--onlyvisible", "--name", "^Palmeno$"], check=False).split(),
                       10, "the running window was not presented")
            visible = s.x(["search", "--onlyvisible", "--name", "^Palmeno$"]).split()
            self.assertEqual(visible, [first_window], "one window, the first one")
            s.assert_alive()
            self.assertEqual(s.close_palmeno("ctrl+q"), 0, s.log_text())
            self.assertEqual(read_prefs(s.prefs_path)[4], "tuneBar=113")

    def test_sounds_return_after_the_sound_server_restarts(self):
        """The sound server restarts under a running Palmeno: the cue and the noise are heard
        again from the next tuning on, and each failed sound is told of once."""
        with self.session() as s:
            s.start_service()
            s.start_palmeno()
            pulse = next(p for p in s.desktop.procs if p.args[0] == "pulseaudio")
            s.desktop.kill(pulse, signal.SIGTERM)
            pulse.wait(10)
            s.wait_for(lambda: "failed" in s.log_text(), 10, "no sound told of its failure")
            s.desktop.start_pulse()
            recorded = len(s.recording)
            s.start_recorder()
            s.wait_for(lambda: len(s.recording) > recorded + RATE, 20, "nothing recorded from the new sound server")

            start = s.now()
            s.press("Right", 80)
            s.wait_for_request(STREAM, timeout=10)
            s.wait_for(lambda: cue_heard_since(s, start), 10, "the cue was not heard")
            s.wait_for_tone(tone_hz("TBS"), timeout=15)
            s.press("Right", 5)
            s.wait_for(lambda: realstack.is_broadband(s.listen(0.5), RATE) and realstack.rms(s.listen(0.5)) > 1e-3,
                       10, "the noise was not heard again")
            s.assert_alive()
            reports = [line for line in s.log_text().splitlines() if "set up again" in line]
            self.assertTrue(0 < len(reports) <= 3, "each sound tells of its failure once: %s" % reports)

    def test_sounds_return_at_once_after_restarts_while_tuned(self):
        """With the needle on a station the sound server restarts, twice: each time the very
        next move off the station brings the noise within a second, and the move back on
        brings the cue and the station."""
        with self.session() as s:
            s.start_service()
            s.start_palmeno()
            s.press("Right", 80)
            s.wait_for_request(STREAM, timeout=10)
            s.wait_for_tone(tone_hz("TBS"), timeout=15)
            for restart in (1, 2):
                restart_sound_server(s)
                off = s.now()
                s.press("Right", 2)
                s.wait_for_request(LOGO, count=restart, timeout=10)

                def noise(x):
                    if not (realstack.rms(x) > 1e-3 and realstack.is_broadband(x, RATE)):
                        raise AssertionError("no noise within a second of moving off the station "
                                             "(restart %d)" % restart)
                s.hear(noise, 0.5, within=0.5, start=off)
                on = s.now()
                s.press("Left", 2)
                s.wait_for_request(STREAM, count=restart + 1, timeout=10)
                s.wait_for(lambda: cue_heard_since(s, on), 10, "the cue was not heard (restart %d)" % restart)
                s.wait_for_tone(tone_hz("TBS"), timeout=15)
            s.assert_alive()


def window_manager_runs(s):
    """A test that a window manager has taken the display: it names its check window on
    the root, as the window manager standards ask."""
    def runs():
        done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=s.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=20)
        return "window id" in done.stdout
    return runs


def restart_sound_server(s):
    """Ends the session's PulseAudio and starts a new one, with a new recorder of its sink."""
    pulse = next(p for p in s.desktop.procs if p.args[0] == "pulseaudio" and p.poll() is None)
    s.desktop.kill(pulse, signal.SIGTERM)
    pulse.wait(10)
    s.desktop.start_pulse()
    recorded = len(s.recording)
    s.start_recorder()
    s.wait_for(lambda: len(s.recording) > recorded + RATE // 2, 20, "nothing recorded from the new sound server")


def cue_heard_since(s, start):
    """Whether the cue's first beep stands out somewhere in the recording from `start` on."""
    x = realstack.from_s16le(bytes(s.recording[start * 2:]))
    step = RATE // 20
    return max((realstack.tone_db(x[i:i + step * 2], CUE_HZ, RATE)
                for i in range(0, max(1, len(x) - step * 2), step)), default=-99.0) > 20.0


if __name__ == "__main__":
    realstack.enter_private_namespaces()
    harness.arm_reaper(REAPER_SECONDS)
    unittest.main()
