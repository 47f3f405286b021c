#!/usr/bin/env python3
"""The demo service answers as the web engine needs: byte ranges, no caching, a log line per
request, a stream whose loop point joins without a jump, each format's page and stream
carrying the station's tone, and a live stream sent as streaming servers send one. A fault
here would show up in the scenarios only as a stream that stops or stays silent, so it is
checked on its own."""

import array
import http.client
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

from realstack import DEMO_SERVICE, demo_service, tone_hz, wait_for  # noqa: E402


def decoded_tone(url, seconds=3.0, rate=16000):
    """The frequency of the tone ffmpeg decodes from an address, counted by zero crossings
    after its first half second (encoders start with a little silence)."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", url, "-t", str(seconds + 0.5),
                           "-f", "s16le", "-ac", "1", "-ar", str(rate), "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    samples = array.array("h")
    samples.frombytes(done.stdout[:len(done.stdout) // 2 * 2])
    samples = samples[rate // 2:]
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b or b < 0 <= a)
    return crossings / (len(samples) / rate) / 2


class DemoService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.log = os.path.join(cls.folder.name, "requests.log")
        cls.cache = os.path.join(cls.folder.name, "cache")
        cls.services = []
        cls.port = cls.start_service()

    @classmethod
    def start_service(cls, *args):
        """Starts another service on a free port with the shared cache; returns its port."""
        service = subprocess.Popen([sys.executable, DEMO_SERVICE, "--port", "0", "--log", cls.log,
                                    "--cache", cls.cache] + list(args), stderr=subprocess.PIPE, text=True)
        cls.services.append(service)
        line = service.stderr.readline()
        return int(line.rsplit(":", 1)[1].strip(" /\n"))

    @classmethod
    def tearDownClass(cls):
        for service in cls.services:
            service.terminate()
            service.wait(5)
            service.stderr.close()
        cls.folder.cleanup()

    def fetch(self, path, method="GET", headers=None, port=None):
        connection = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=30)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_ranges(self):
        status, headers, whole = self.fetch("/stream/TBS.wav")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Cache-Control"], "no-store")
        self.assertEqual(headers["Accept-Ranges"], "bytes")
        size = len(whole)
        cases = [
            ("bytes=44-", 206, 44, size - 1),
            ("bytes=0-9", 206, 0, 9),
            ("bytes=-10", 206, size - 10, size - 1),
            ("bytes=%d-%d" % (size - 5, size + 100), 206, size - 5, size - 1),
            ("bytes=%d-" % size, 416, None, None),
            ("bytes=5-2", 200, 0, size - 1),
            ("items=0-1", 200, 0, size - 1),
        ]
        for header, want, first, last in cases:
            with self.subTest(range=header):
                status, headers, body = self.fetch("/stream/TBS.wav", headers={"Range": header})
                self.assertEqual(status, want)
                if status == 206:
                    self.assertEqual(headers["Content-Range"], "bytes %d-%d/%d" % (first, last, size))
                    self.assertEqual(body, whole[first:last + 1])
                elif status == 416:
                    self.assertEqual(headers["Content-Range"], "bytes */%d" % size)
                else:
                    self.assertEqual(body, whole)

    def test_routes_and_log(self):
        status, headers, page = self.fetch("/player/player.html")
        self.assertEqual(status, 200)
        self.assertIn(b'"/stream/"', page)
        status, headers, body = self.fetch("/player/player.html", method="HEAD")
        self.assertEqual((status, body, headers["Content-Length"]), (200, b"", str(len(page))))
        status, headers, logo = self.fetch("/static/2.0/common/images/sitelogo.png")
        self.assertEqual((status, headers["Content-Type"], logo[:8]), (200, "image/png", b"\x89PNG\r\n\x1a\n"))
        for path in ("/", "/player/", "/stream/a/b.wav", "/static/2.0/common/images/other.png"):
            with self.subTest(path=path):
                self.assertEqual(self.fetch(path)[0], 404)
        self.fetch("/stream/INT.wav", headers={"Range": "bytes=44-"})

        def logged():
            with open(self.log, encoding="utf-8") as f:
                return [line.split(" ", 1)[1] for line in f.read().splitlines()]
        # The service writes its log line as it answers, so it may come just after the answer.
        wait_for(lambda: "GET /stream/INT.wav 206 bytes=44-" in logged(), 5)
        lines = logged()
        self.assertIn("GET /stream/INT.wav 206 bytes=44-", lines)
        self.assertIn("HEAD /player/player.html 200 -", lines)

    def test_stream_tone_loops_seamlessly(self):
        for code in ("TBS", "INT", "東京局"):
            with self.subTest(code=code):
                status, _, wav = self.fetch("/stream/" + "".join("%%%02X" % b for b in code.encode()) + ".wav")
                self.assertEqual(status, 200)
                channels, rate = struct.unpack("<HI", wav[22:28])
                samples = struct.unpack("<%dh" % ((len(wav) - 44) // 2), wav[44:])
                self.assertEqual((wav[:4], wav[8:12], channels), (b"RIFF", b"WAVE", 1))
                # Zero crossings count the cycles: twice the tone's frequency per second.
                crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b or b < 0 <= a)
                self.assertAlmostEqual(crossings / (len(samples) / rate) / 2, tone_hz(code), delta=1)
                # The sample after the last is the first again: the loop point does not jump.
                step = samples[1] - samples[0]
                self.assertLessEqual(abs((samples[0] - samples[-1]) - step), 2)

    def test_each_format_plays_the_tone(self):
        """Every format's page asks for its own stream, and what ffmpeg decodes from that stream
        (the whole playlist for HLS) is the station's tone. A second service on the same cache
        uses the files the first made."""
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is missing (tools/setup installs it)")
        formats = demo_service().FORMATS
        for name, fmt in formats.items():
            with self.subTest(format=name):
                port = self.start_service("--format", name)
                status, _, page = self.fetch("/player/player.html", port=port)
                self.assertEqual(status, 200)
                prefix, _, suffix = fmt.url.partition("{code}")
                self.assertIn(('"%s" + encodeURIComponent(code) + "%s"' % (prefix, suffix)).encode(), page)
                if fmt.page == "hls.js":
                    status, headers, script = self.fetch("/static/hls.min.js", port=port)
                    self.assertEqual((status, headers["Content-Type"]), (200, "text/javascript"))
                    self.assertIn(b"isSupported", script)
                if fmt.live:
                    continue
                url = "http://127.0.0.1:%d%s" % (port, fmt.stream_path("%E6%9D%B1%E4%BA%AC%E5%B1%80"))
                self.assertAlmostEqual(decoded_tone(url), tone_hz("東京局"), delta=3)
        made = {entry: os.stat(os.path.join(self.cache, "v" + demo_service().CACHE_VERSION, entry)).st_mtime_ns
                for entry in os.listdir(os.path.join(self.cache, "v" + demo_service().CACHE_VERSION))}
        self.assertFalse([entry for entry in made if entry.startswith(".")], "a half-made folder was left")
        port = self.start_service("--format", "m4a")
        self.assertEqual(self.fetch("/stream/%E6%9D%B1%E4%BA%AC%E5%B1%80.m4a", port=port)[0], 200)
        self.assertEqual(made, {entry: os.stat(os.path.join(self.cache, "v" + demo_service().CACHE_VERSION, entry)).st_mtime_ns
                                for entry in made})

    def test_hls_playlists_name_segments_it_serves(self):
        for kind, types in (("hls-ts", {"video/mp2t"}), ("hls-fmp4", {"audio/mp4"})):
            with self.subTest(kind=kind):
                status, headers, playlist = self.fetch("/stream/TBS/%s/index.m3u8" % kind)
                self.assertEqual((status, headers["Content-Type"]), (200, "application/vnd.apple.mpegurl"))
                lines = playlist.decode().splitlines()
                self.assertIn("#EXT-X-ENDLIST", lines)
                names = [line for line in lines if line and not line.startswith("#")]
                names += [line.split('URI="')[1].split('"')[0] for line in lines if 'URI="' in line]
                self.assertGreaterEqual(len(names), 25)
                served = set()
                for name in names:
                    status, headers, _ = self.fetch("/stream/TBS/%s/%s" % (kind, name), method="HEAD")
                    self.assertEqual(status, 200, name)
                    served.add(headers["Content-Type"])
                self.assertEqual(served, types)
        for path in ("/stream/TBS/hls-ts/missing.ts", "/stream/TBS/hls-ts/../hls-fmp4/init.mp4",
                     "/stream/TBS/other/index.m3u8", "/stream/TBS.mka"):
            with self.subTest(path=path):
                self.assertEqual(self.fetch(path)[0], 404)

    def test_live_stream_has_no_end_and_keeps_its_rate(self):
        """No length and no ranges; a burst of two seconds, then the bit rate."""
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is missing (tools/setup installs it)")
        module = demo_service()
        rate = module.LIVE_BITRATE // 8
        self.fetch("/live/TBS.mp3", method="HEAD")  # encodes it, so the timing below is the stream's
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("GET", "/live/TBS.mp3", headers={"Range": "bytes=100-"})
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            self.assertEqual(response.getheader("Content-Type"), "audio/mpeg")
            self.assertIsNone(response.getheader("Content-Length"))
            self.assertIsNone(response.getheader("Accept-Ranges"))
            began = time.monotonic()
            received = 0
            while time.monotonic() - began < 3.0:
                received += len(response.read1(65536))
            elapsed = time.monotonic() - began
        finally:
            connection.close()
        expected = module.LIVE_BURST_SECONDS * rate + elapsed * rate
        self.assertGreater(received, 0.8 * expected)
        self.assertLess(received, 1.2 * expected)
        # It decodes as the station's tone from its first byte on.
        self.assertAlmostEqual(decoded_tone("http://127.0.0.1:%d/live/TBS.mp3" % self.port, seconds=2.0),
                               tone_hz("TBS"), delta=3)


if __name__ == "__main__":
    unittest.main()
