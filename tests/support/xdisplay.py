"""A script's own connection to an X server, through Xlib and XTest (ctypes, no packages):
what the acceptance harness and tools/bench-desktop ask of the display beside xdotool.

    xd = XDisplay(":5")
    at, window = xd.wait_mapped("Palmeno", 20)   # the moment its MapNotify arrived
    xd.focus(window); sent = xd.key("Right")     # XTest, as a user's key
    xd.needle(window)                            # the leftmost column drawn in the needle's orange
    xd.delete_window(window)                     # a window manager's close button
    xd.close()

Windows may vanish between an event and the question about them (a program that ends, the
web engine's helper windows): such errors are ignored rather than ending the process, as
Xlib's default handler would.
"""

import ctypes
import ctypes.util
import re
import select
import sys
import time


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as reading a ZPixmap needs.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
BAD_WINDOW, BAD_DRAWABLE, BAD_MATCH = 3, 9, 8


@X_ERROR_HANDLER
def ignore_vanished_windows(_display, error):
    if error.contents.error_code not in (BAD_WINDOW, BAD_DRAWABLE, BAD_MATCH):
        sys.stderr.write("xdisplay: X error %d (request %d)\n" % (
            error.contents.error_code, error.contents.request_code))
    return 0


_libraries = []


def _xlib():
    """libX11 and libXtst with the signatures used here, loaded once per process."""
    if _libraries:
        return _libraries
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_void_p)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    x.XSetErrorHandler(ignore_vanished_windows)
    _libraries.extend((x, xtst))
    return _libraries


class XDisplay:
    """One connection: reports windows being mapped, sends keys through XTest, reads where
    the needle is drawn and asks windows to close."""

    MAP_NOTIFY = 19
    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
    NEEDLE_BGRX = re.compile(b"\\x00\\x7f\\xff")  # the needle's orange, 0xFF7F00
    KEYSYMS = {"Right": 0xff53, "Left": 0xff51}

    def __init__(self, display_name):
        self.x, self.xtst = _xlib()
        self.dpy = self.x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display_name)
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy),
                            self.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.keycodes = {k: self.x.XKeysymToKeycode(self.dpy, v) for k, v in self.KEYSYMS.items()}
        self.rows = {}  # window: the row the needle was found in

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def title(self, window):
        name = ctypes.c_void_p()
        if not self.x.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return None
        try:
            return ctypes.string_at(name.value).decode("utf-8", "replace")
        finally:
            self.x.XFree(name)

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))

    def wait_mapped(self, title, timeout):
        """(monotonic time, window) of the first window titled `title` reported mapped."""
        event = XEvent()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                now = time.monotonic()
                # An XMapEvent's window field follows type, serial, send_event, display and event.
                window = event.pad[5]
                if event.type == self.MAP_NOTIFY and self.title(window) == title:
                    self.rows.pop(window, None)  # window ids are reused by later programs
                    return now, window
            select.select([self.fd], [], [], 0.005)
        raise RuntimeError("no window %r was mapped within %s s" % (title, timeout))

    def focus(self, window):
        self.x.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.dpy, 0)

    def key(self, name):
        """Presses and releases a key; returns the moment the press was sent."""
        code = self.keycodes[name]
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.x.XFlush(self.dpy)
        sent = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)
        return sent

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                   ctypes.byref(border), ctypes.byref(depth)):
            return None
        return w.value, h.value

    def needle(self, window):
        """The leftmost column of the window drawn in the needle's orange, or None. Once the
        needle has been found, only its row is read, to keep the X server's load small."""
        size = self.size(window)
        if not size:
            return None
        row = self.rows.get(window)
        top, height = (row, 1) if row is not None else (0, size[1])
        image = self.x.XGetImage(self.dpy, window, 0, top, size[0], height, 0xffffffff, 2)
        if not image:
            return None
        im = image.contents
        try:
            if im.bits_per_pixel != 32:
                raise RuntimeError("the display is not 32 bits per pixel")
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            best = None
            for m in self.NEEDLE_BGRX.finditer(data):
                if m.start() % 4 != 0:
                    continue
                if row is None:
                    self.rows[window] = m.start() // im.bytes_per_line + 1
                    row = -1
                column = m.start() % im.bytes_per_line // 4
                best = column if best is None else min(best, column)
            return best
        finally:
            self.x.XFree(im.data)
            self.x.XFree(image)

    def delete_window(self, window):
        """Asks a window to close, as a window manager's close button does
        (WM_DELETE_WINDOW); the test displays have no window manager to do it."""
        event = XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.dpy)
