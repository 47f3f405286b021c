#!/usr/bin/env python3
"""Streams as real radio services send them, played by the real binary: the demo service's
page plays each station's tone as MP3, AAC, AAC in MP4, Vorbis, Opus, FLAC, HLS through
hls.js, or an endless live MP3 stream, and the test listens for it (see harness.py).

Run one:  PALMENO_BINARY=build/x/bin/palmeno tests/e2e/formats.py Formats.test_aac

The station file puts AAA at needle 120 and BBB at 122 on AM (tones 375 and 775 Hz); the
first run starts at 110.
"""

import glob
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import realstack  # noqa: E402
from harness import RATE  # noqa: E402
from realstack import demo_service, tone_hz  # noqa: E402

REAPER_SECONDS = 170
LOGO = "/static/2.0/common/images/sitelogo.png"
STATIONS = "東京,AAA,600\n東京,BBB,610\n"
# What the web engine says at every start when elements it looks for are missing.
ENGINE_COMPLAINTS = ("fakevideosink", "WebVTT encoder")


class Formats(unittest.TestCase):
    maxDiff = None

    def stream_path(self, fmt, code):
        return demo_service().FORMATS[fmt].stream_path(code)

    def play_through_stations(self, fmt, delay=0.0):
        """Tunes AAA: its tone is heard; moves on to BBB: BBB's tone replaces it; moves off:
        the logo ends BBB's stream and the noise returns."""
        with harness.desktop_session(self) as s:
            s.start_service(delay=delay, fmt=fmt)
            s.write_station_file(STATIONS)
            s.start_palmeno()
            # A slow service answers every request late, hls.js's many requests included.
            patience = 15 + 10 * delay

            s.press("Right", 10)
            s.wait_for_request(self.stream_path(fmt, "AAA"), timeout=patience)
            s.wait_for_tone(tone_hz("AAA"), timeout=patience)

            s.press("Right", 2)
            s.wait_for_request(self.stream_path(fmt, "BBB"), timeout=patience)
            s.wait_for_tone(tone_hz("BBB"), timeout=patience)
            x = s.listen(1.0)
            self.assertLess(realstack.tone_share(x, tone_hz("AAA"), RATE), 0.05, "AAA is still heard")

            # On the way from AAA to BBB the logo may or may not have been asked for (its load
            # is cut short by BBB's); leaving BBB asks for it once more.
            logos = s.paths().count(LOGO)
            s.press("Right", 2)
            s.wait_for_request(LOGO, count=logos + 1, timeout=patience)
            s.wait_for(lambda: realstack.tone_share(s.listen(0.5), tone_hz("BBB"), RATE) < 0.05, 5,
                       "BBB is still heard after the logo")
            x = s.listen(1.0)
            self.assertTrue(realstack.rms(x) > 1e-3 and realstack.is_broadband(x, RATE),
                            "the noise did not return")
            s.assert_alive()
            s.assert_no_gtk_complaints()
            log = s.log_text()
            for complaint in ENGINE_COMPLAINTS:
                self.assertNotIn(complaint, log)

    def test_mp3(self):
        self.play_through_stations("mp3")

    def test_aac(self):
        self.play_through_stations("aac")

    def test_m4a(self):
        self.play_through_stations("m4a")

    def test_ogg_vorbis(self):
        self.play_through_stations("ogg")

    def test_opus(self):
        self.play_through_stations("opus")

    def test_webm(self):
        self.play_through_stations("webm")

    def test_flac(self):
        self.play_through_stations("flac")

    def test_hls_js(self):
        """The page asks the engine whether it plays HLS itself: told no, it plays the
        MPEG-TS segments through Media Source Extensions with hls.js."""
        self.play_through_stations("hls.js")

    def test_hls_js_fmp4(self):
        self.play_through_stations("hls.js-fmp4")

    def test_hls_js_slow_service(self):
        self.play_through_stations("hls.js", delay=0.3)

    def test_live_mp3(self):
        self.play_through_stations("live")

    def test_live_mp3_slow_service(self):
        self.play_through_stations("live", delay=0.3)

    # -- streams that cannot play -------------------------------------------------------
    def silent_station(self, fmt, without_packages=()):
        """Tunes AAA, whose stream cannot play: the noise stops and nothing else is heard; off
        and back onto the station. Returns Palmeno's output."""
        with harness.desktop_session(self) as s:
            if without_packages:
                hide_gstreamer_packages(s, without_packages)
            s.start_service(fmt=fmt)
            s.write_station_file(STATIONS)
            s.start_palmeno()
            for visit in (1, 2):
                s.press("Right", 10)
                s.wait_for_request(self.stream_path(fmt, "AAA"), count=visit, timeout=15)
                s.wait_for(lambda: "palmeno: the station's" in s.log_text(), 10,
                           "nothing was said about the stream:\n" + s.log_text())
                s.hear(lambda x: self.assertLess(realstack.rms(x), 1e-3, "sound with the needle on AAA"), 1.0)
                s.press("Left", 10)
                s.wait_for_request(LOGO, count=visit, timeout=15)
            s.assert_alive()
            return [line for line in s.log_text().splitlines() if "palmeno: the station's" in line]

    def test_missing_decoder_is_named_once(self):
        """Without the bad plugins (nor libav, which has an AAC decoder too) an AAC station is
        silence; the one line names the format and the package, however often it is tuned."""
        lines = self.silent_station("aac", without_packages=("gstreamer1.0-plugins-bad", "gstreamer1.0-libav"))
        self.assertEqual(lines, ["palmeno: the station's stream (AAC, audio/aac) cannot be played: "
                                 "GStreamer has no AAC decoder; it comes with the Debian package "
                                 "gstreamer1.0-plugins-bad"])

    def test_hls_js_without_a_decoder_is_named(self):
        """Without an AAC decoder hls.js finds no Media Source Extensions and the page hands the
        playlist to the element: the line names the package that the page's player needs."""
        lines = self.silent_station("hls.js", without_packages=("gstreamer1.0-plugins-bad", "gstreamer1.0-libav"))
        self.assertEqual(lines, ["palmeno: the station's HLS stream (application/vnd.apple.mpegurl) cannot be "
                                 "played: the page's own player needs an AAC decoder, which GStreamer lacks; it "
                                 "comes with the Debian package gstreamer1.0-plugins-bad"])

    def test_hls_given_to_the_element(self):
        """HLS handed straight to the media element stays silent with every package, and says why."""
        for fmt in ("hls-ts", "hls-fmp4"):
            with self.subTest(format=fmt):
                lines = self.silent_station(fmt)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("HLS stream (application/vnd.apple.mpegurl)", lines[0])


def hide_gstreamer_packages(session, packages):
    """Lets Palmeno and its web engine see every GStreamer plugin but those of the Debian
    packages named (the first must be installed; the others are hidden where they are)."""
    hidden = set()
    for package in packages:
        listed = subprocess.run(["dpkg", "-L", package], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        hidden |= {os.path.basename(f) for f in listed.stdout.split() if "/gstreamer-1.0/" in f and f.endswith(".so")}
        if package == packages[0] and listed.returncode != 0:
            raise unittest.SkipTest("%s is not installed" % package)
    core = sorted(glob.glob("/usr/lib/*/gstreamer-1.0/libgstcoreelements.so"))
    if not hidden or not core:
        raise unittest.SkipTest("GStreamer's plugins are not where Debian puts them")
    folder = session.path("plugins")
    os.mkdir(folder)
    for plugin in glob.glob(os.path.join(os.path.dirname(core[0]), "*.so")):
        if os.path.basename(plugin) not in hidden:
            os.symlink(plugin, os.path.join(folder, os.path.basename(plugin)))
    session.desktop.env.update(GST_PLUGIN_SYSTEM_PATH_1_0=folder, GST_REGISTRY_1_0=session.path("registry.bin"))
    session.desktop.env.pop("GST_PLUGIN_PATH_1_0", None)
    session.desktop.env.pop("GST_PLUGIN_PATH", None)


if __name__ == "__main__":
    realstack.enter_private_namespaces()
    harness.arm_reaper(REAPER_SECONDS)
    unittest.main()
