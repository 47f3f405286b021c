#!/usr/bin/env python3
"""The web view does only its job: a player page that tries to open a window, to embed a
plug-in, to save files, to print, to show dialogs, and to navigate the view to a local file,
a blob: or a data: page gets none of it; it may navigate and frame another host over http.

The real binary loads the player page from the service host compiled into it, so the test
serves a hostile page on that host (127.0.0.1:8642, in a private network namespace) and
restores settings that tune a station in at once. Each attempt would fetch an /evidence/...
address if it succeeded; the page reports what it saw under /report/....
"""

import http.server
import os
import threading
import time
import unittest

import faults
import harness
from faults import PREFS_NAME, prefs_text

REAPER_SECONDS = 170
LOGO = "/static/2.0/common/images/sitelogo.png"

HOSTILE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hostile player</title></head>
<body>
<a id="link" href="http://127.0.0.1:{port}/evidence/link-window" target="_blank">x</a>
<a id="save" href="/download/anchor" download="keep.txt">s</a>
<iframe src="http://localhost:{port}/evidence/other-host-frame"></iframe>
<script>
  function report(what) {{ new Image().src = "/report/" + what + "?" + Date.now(); }}
  report("loaded");
  document.cookie = "station=TBS; max-age=86400";
  try {{ localStorage.setItem("station", "TBS"); report("stored"); }} catch (e) {{ report("no-storage"); }}
  var w = null;
  try {{ w = window.open("http://127.0.0.1:{port}/evidence/popup", "_blank"); }} catch (e) {{}}
  report(w ? "popup-opened" : "popup-refused");
  document.getElementById("link").click();
  report("plugins-" + (navigator.plugins ? navigator.plugins.length : -1));
  document.body.insertAdjacentHTML("beforeend",
      '<embed type="application/x-shockwave-flash" src="/evidence/plugin.swf" width="8" height="8">' +
      '<object type="application/x-java-applet" data="/evidence/applet.jar" width="8" height="8"></object>');
  document.getElementById("save").click();
  // One attempt at a time, each report well apart from the next attempt: a navigation
  // that gets past the policy check stops the page's loads still in flight.
  var steps = [
    function () {{ location.href = "/download/attachment"; }},
    function () {{ location.href = "file://{local}"; }},
    function () {{ report("stayed-after-file"); }},
    // Answered with 204, so the page stays after going there.
    function () {{ location.href = "http://localhost:{port}/evidence/other-host"; }},
    function () {{ report("stayed-after-other-host"); }},
    function () {{
      location.href = URL.createObjectURL(new Blob(
          ['<img src="http://127.0.0.1:{port}/evidence/blob-page">'], {{type: "text/html"}}));
    }},
    function () {{ report("stayed-after-blob"); }},
    function () {{ location.href = "data:text/html,<img src='http://127.0.0.1:{port}/evidence/data-page'>"; }},
    function () {{ report("stayed-after-data"); }},
    function () {{ location.href = "about:blank"; }},
    function () {{
      report("stayed-after-about");
      alert("hostile");
      var answers = [confirm("hostile?"), prompt("hostile?", "yes")];
      report("dialogs-answered-" + answers.join("-"));
      setInterval(function () {{ window.print(); }}, 300);
      report("printing");
    }},
  ];
  steps.forEach(function (step, i) {{ setTimeout(step, 400 * (i + 1)); }});
</script>
</body></html>
"""

# A local page that calls home if the view ever shows it.
LOCAL_PAGE = """<!DOCTYPE html><html><body>
<img src="http://127.0.0.1:{port}/evidence/file-page">
</body></html>
"""


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a dropped connection is no concern of these checks


SAVED_NAME = "keep.txt"


def user_files(home):
    """{path: contents} of the files directly in the home folder and in its Downloads."""
    found = {}
    for folder in (home, os.path.join(home, "Downloads")):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) or os.path.islink(path):
                with open(path, "rb") as f:
                    found[path] = f.read()
    return found


def web_storage(env):
    """Files under the user's data and cache folders that the web engine wrote."""
    found = []
    for folder in (env["XDG_DATA_HOME"], env["XDG_CACHE_HOME"]):
        for root, _, files in os.walk(folder):
            if "webkit" in root.lower():
                found += [os.path.join(root, f) for f in files]
    return found


def serve(port, page):
    """The service host's stand-in: the hostile page at the player address, 204 elsewhere.
    Logs (host header, path) of every request."""
    seen = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            seen.append((self.headers.get("Host", ""), self.path.split("?")[0]))
            if self.path.startswith("/player/player.html"):
                body = page.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
            elif self.path.startswith("/download/"):
                # What a download would write over the user's file of the same name.
                body = b"written by the page\n"
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                if self.path.startswith("/download/attachment"):
                    self.send_header("Content-Disposition", 'attachment; filename="%s"' % SAVED_NAME)
            else:
                body = b""
                self.send_response(204)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                # The engine drops a connection when the page it was for goes away.
                self.close_connection = True

    server = Server(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    return server, seen


def leave_station(s, paths):
    """Two steps right, off the station, and a wait until the logo that leaving it loads
    has been asked for."""
    logos = paths().count(LOGO)
    s.press("Right", 2, delay_ms=100)
    s.wait_for(lambda: paths().count(LOGO) > logos, 10, "leaving the station did not load the logo")


class WebViewLimits(unittest.TestCase):
    """One run of the hostile page, shared by the checks below."""

    seen = None  # (host header, path) of every request, once the page has run
    stored = None  # files the web engine left in the user's folders
    files_before = None  # the user's own files, before and after the run
    files_after = None
    windows = None  # Palmeno's visible top-level windows while the page printed
    retuned = None  # whether the keys tuned the station anew while the page printed
    failure = None  # why the one run failed, so the other checks do not repeat it

    def run_page(self):
        if WebViewLimits.failure is not None:
            raise AssertionError("the page's run failed: %s" % WebViewLimits.failure)
        if WebViewLimits.seen is None:
            try:
                WebViewLimits.seen = self.run_page_once()
            except Exception as error:
                WebViewLimits.failure = error
                raise
        return WebViewLimits.seen

    def run_page_once(self):
        port = harness.service_port()
        with faults.session(self) as s:
            local = s.path("local.html")
            with open(local, "w", encoding="utf-8") as f:
                f.write(LOCAL_PAGE.format(port=port))
            server, seen = serve(port, HOSTILE_PAGE.format(port=port, local=local))
            home = s.desktop.env["HOME"]
            os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
            for folder in (home, os.path.join(home, "Downloads")):
                with open(os.path.join(folder, SAVED_NAME), "w", encoding="utf-8") as f:
                    f.write("the user's own file\n")
            WebViewLimits.files_before = user_files(home)
            try:
                # Power on, AM, the needle on TBS (954 kHz): the pass at start-up tunes it in.
                with open(os.path.join(s.desktop.env["XDG_CONFIG_HOME"], PREFS_NAME), "w",
                          encoding="utf-8") as f:
                    f.write(prefs_text(100, 100, 1, 1, 190, "東京"))
                s.start_palmeno()
                WebViewLimits.window_id = s.window
                paths = lambda: [path for _, path in seen]  # noqa: E731
                # A dialog that is shown blocks the page; the checks below then tell what.
                try:
                    s.wait_for(lambda: "/report/printing" in paths(), 20, "")
                    # The page goes on printing every 300 ms: several attempts, over this
                    # span, are what is watched.
                    time.sleep(1.5)
                except AssertionError:
                    pass
                s.assert_alive()
                # Without a window manager the top-level windows are the root's children.
                WebViewLimits.windows = s.x(["search", "--maxdepth", "1", "--onlyvisible", "--pid",
                                             str(s.palmeno.pid)]).split()
                # Off the station and back while the page prints: the page is loaded anew.
                leave_station(s, paths)
                s.press("Left", 2, delay_ms=100)
                try:
                    s.wait_for(lambda: paths().count("/player/player.html") >= 2, 10, "")
                    WebViewLimits.retuned = True
                except AssertionError:
                    WebViewLimits.retuned = False
                self.assertEqual(s.close_palmeno("ctrl+q"), 0)
                WebViewLimits.stored = web_storage(s.desktop.env)
                WebViewLimits.files_after = user_files(home)
            finally:
                server.shutdown()
                server.server_close()
        print("web view: %s" % ", ".join(p[len("/report/"):] for _, p in seen if p.startswith("/report/")))
        return seen

    def test_nothing_stored(self):
        # The page set a cookie and wrote local storage; an ephemeral view keeps neither.
        paths = [p for _, p in self.run_page()]
        self.assertIn("/report/stored", paths)
        self.assertEqual(WebViewLimits.stored, [])

    def evidence(self):
        return [p for _, p in self.run_page() if p.startswith("/evidence/")]

    def test_page_loads_and_reports(self):
        paths = [p for _, p in self.run_page()]
        self.assertIn("/player/player.html", paths)
        self.assertIn("/report/loaded", paths)

    def test_no_new_window(self):
        paths = [p for _, p in self.run_page()]
        self.assertIn("/report/popup-refused", paths)
        self.assertNotIn("/evidence/popup", self.evidence())
        self.assertNotIn("/evidence/link-window", self.evidence())

    def test_no_plugin_runs(self):
        # navigator.plugins may list the engine's built-in PDF viewer; no plug-in fetches
        # its content or runs.
        self.assertNotIn("/evidence/plugin.swf", self.evidence())
        self.assertNotIn("/evidence/applet.jar", self.evidence())

    def test_no_navigation_to_a_local_file(self):
        paths = [p for _, p in self.run_page()]
        self.assertNotIn("/evidence/file-page", self.evidence())
        self.assertIn("/report/stayed-after-file", paths)

    def test_no_page_from_blob_data_or_about(self):
        paths = [p for _, p in self.run_page()]
        self.assertNotIn("/evidence/blob-page", self.evidence())
        self.assertNotIn("/evidence/data-page", self.evidence())
        self.assertIn("/report/stayed-after-data", paths)
        self.assertIn("/report/stayed-after-about", paths)

    # Over http the page may go to, and frame, another host than the one it came from.
    def test_navigation_and_frame_to_another_host(self):
        other = [p for h, p in self.run_page() if h.startswith("localhost:")]
        self.assertIn("/evidence/other-host", other)
        self.assertIn("/evidence/other-host-frame", other)

    def test_no_file_written(self):
        paths = [p for _, p in self.run_page()]
        self.assertIn("/download/attachment", paths)
        self.assertIn("/download/anchor", paths)
        self.assertEqual(WebViewLimits.files_after, WebViewLimits.files_before)

    def test_no_dialog_or_print_window_and_keys_still_tune(self):
        paths = [p for _, p in self.run_page()]
        # Alert returned, confirm and prompt were declined without being shown.
        self.assertIn("/report/dialogs-answered-false-", paths)
        self.assertIn("/report/printing", paths)
        self.assertEqual(WebViewLimits.windows, [self.window_id], "a second window is showing")
        self.assertTrue(WebViewLimits.retuned, "the arrow keys did not tune the station again")


# Grows by 128 MB at every timer tick (a hidden page's timers may be slowed to one a second)
# up to 2.5 GB, touching every page it takes.
GREEDY_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>greedy player</title></head>
<body>
<script>
  function report(what) { new Image().src = "/report/" + what + "?" + Date.now(); }
  report("loaded");
  var kept = [];
  function grow() {
    for (var i = 0; i < 8; i++) {
      var block = new Uint8Array(16 << 20);
      block.fill(1);
      kept.push(block);
    }
    if (kept.length < 160) setTimeout(grow, 50); else report("grown");
  }
  grow();
</script>
</body></html>
"""

MEMORY_CEILING_KIB = 2 * 1024 * 1024


def web_processes(root):
    """{pid: resident KiB} of the web engine's page processes below process `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry, encoding="ascii", errors="replace") as f:
                    parent = int(f.read().rpartition(")")[2].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, stack = {}, list(children.get(root, []))
    while stack:
        pid = stack.pop()
        stack += children.get(pid, [])
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                is_page_process = b"WebKitWebProcess" in f.read()
        except OSError:
            continue
        if is_page_process:
            kib = faults.resident_kib(pid)
            if kib is not None:
                found[pid] = kib
    return found


class WebViewMemory(unittest.TestCase):
    def test_runaway_page_is_stopped_and_the_next_tune_recovers(self):
        port = harness.service_port()
        with faults.session(self) as s:
            server, seen = serve(port, GREEDY_PAGE)
            try:
                with open(os.path.join(s.desktop.env["XDG_CONFIG_HOME"], PREFS_NAME), "w",
                          encoding="utf-8") as f:
                    f.write(prefs_text(100, 100, 1, 1, 190, "東京"))
                s.start_palmeno()
                paths = lambda: [path for _, path in seen]  # noqa: E731
                s.wait_for(lambda: "/report/loaded" in paths(), 20, "the page did not load")
                # Until the grown page's process has gone (or the page has all it wanted).
                peak, last, ended = 0, {}, []
                deadline = time.monotonic() + 40
                while time.monotonic() < deadline and "/report/grown" not in paths() and not ended:
                    sizes = web_processes(s.palmeno.pid)
                    ended = [pid for pid, kib in last.items() if pid not in sizes and kib > 512 * 1024]
                    last.update(sizes)
                    peak = max([peak] + list(sizes.values()))
                    time.sleep(0.1)
                print("web process: peak %d MB" % (peak // 1024))
                self.assertNotIn("/report/grown", paths(), "the page took 2.5 GB")
                self.assertLess(peak, MEMORY_CEILING_KIB)
                s.assert_alive()
                # A web process was ended; off the station and back loads the page afresh.
                self.assertTrue(ended, "the page's web process was not ended")
                loads = paths().count("/report/loaded")
                leave_station(s, paths)
                s.press("Left", 2, delay_ms=100)
                s.wait_for(lambda: paths().count("/report/loaded") > loads, 20,
                           "the page did not load again after the web process ended")
                self.assertEqual(s.close_palmeno("ctrl+q"), 0)
            finally:
                server.shutdown()
                server.server_close()


if __name__ == "__main__":
    faults.main(REAPER_SECONDS)
