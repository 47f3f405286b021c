#!/usr/bin/env python3
"""Streams as real radio services send them, played by the real binary: the demo service's
page plays each station's tone as MP3, AAC, AAC in MP4, Vorbis, Opus, FLAC, HLS through
hls.js, or an endless live MP3 stream, and the test listens for it (see harness.py).

Run one:  PALMENO_BINARY=build/x/bin/palmeno tests/e2e/formats.py Formats.test_aac

The station file puts AAA at needle 120 and BBB at 122 on AM (tones 375 and 775 Hz); the
first run starts at 110.
"""

import os
import sys
import time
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

            s.press("Right", 2)
            s.wait_for_request(LOGO, count=2, timeout=patience)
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
            return s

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


if __name__ == "__main__":
    realstack.enter_private_namespaces()
    harness.arm_reaper(REAPER_SECONDS)
    unittest.main()
