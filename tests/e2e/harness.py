"""End-to-end harness: a private desktop (rig.sh), isolated HOME/XDG folders,
the real client with its log and standard output, and small X helpers."""

import ctypes
import ctypes.util
import http.server
import json
import os
import re
import select
import shutil
import signal
import socketserver
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RIG = os.path.join(HERE, "rig.sh")
EXE = os.environ.get("TESSLY_EXE", "")
# How long the real client and the desktop may take to get somewhere: the
# tests run side by side, each with its own client, on a machine that others
# load too. A wait ends as soon as its condition holds.
WAIT = 90


class Rig:
    """Xvfb, session bus, openbox, xcompmgr, trayer and dunst."""

    def __init__(self, screen=None, monitors=None):
        """screen: "WxH" of the one X screen (1920x1080); monitors: a list of
        "WxH+X+Y" that splits it into displays."""
        self.dir = tempfile.mkdtemp(prefix="tessly-e2e-")
        env = dict(os.environ)
        if screen:
            env["RIG_SCREEN"] = screen
        if monitors:
            env["RIG_MONITORS"] = " ".join(monitors)
        subprocess.run([RIG, "start", os.path.join(self.dir, "rig")], check=True, env=env)
        self.env = dict(os.environ)
        with open(os.path.join(self.dir, "rig", "env")) as f:
            for line in f:
                k, _, v = line.strip().removeprefix("export ").partition("=")
                if k:
                    self.env[k] = v.strip("'")
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "C.UTF-8",
        })
        self.env.pop("TESSLY_TEST_PAGES", None)
        self.env.pop("TESSLY_TEST_EVAL", None)
        # Chromium refuses to run as root with its sandbox; only then is it off.
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.log_path = os.path.join(self.env["XDG_DATA_HOME"], "com.orvk.qvl", "logs",
                                     "qvl-desktop.log")
        self.state_path = os.path.join(self.env["XDG_CONFIG_HOME"], "com.orvk.qvl",
                                       ".window-state.json")
        self.notifications = os.path.join(self.dir, "rig", "notifications.log")
        self.daemons = []  # started by the test, stopped with the rig

    def speech_engine(self, address=None):
        """Speech-dispatcher for this HOME: espeak-ng, audio into an ALSA file
        sink (speech.wav), and a log that shows what reached the output module
        (the client spawns it the way it would on a desktop).
        `address` points the client at another speech-dispatcher instead."""
        self.speech_dir = os.path.join(self.dir, "speech")
        os.makedirs(self.speech_dir, exist_ok=True)
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "alsa"\nAudioALSADevice "speechfile"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\n'
                    'LogDir "%s"\nLogLevel 5\nTimeout 5\n' % self.speech_dir)
        with open(os.path.join(self.env["HOME"], ".asoundrc"), "w") as f:
            # A device of its own: the web engine's sounds stay out of the file.
            f.write('pcm.speechfile {\n type file\n slave.pcm "null"\n file "%s"\n format "wav"\n}\n'
                    % os.path.join(self.speech_dir, "speech.wav"))
        if address:
            self.env["SPEECHD_ADDRESS"] = address

    def speech_log(self):
        try:
            with open(os.path.join(self.speech_dir, "speech-dispatcher.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (AttributeError, FileNotFoundError):
            return ""

    def stop(self):
        # The speech-dispatcher a client spawned lives on after it: end it.
        pidfile = os.path.join(self.env["XDG_RUNTIME_DIR"], "speech-dispatcher", "pid",
                               "speech-dispatcher.pid")
        try:
            with open(pidfile) as f:
                os.kill(int(f.read().strip()), signal.SIGKILL)
        except (FileNotFoundError, ValueError, ProcessLookupError):
            pass
        subprocess.run([RIG, "stop", os.path.join(self.dir, "rig")], check=False)
        for d in self.daemons:
            d.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)

    def log_lines(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [l.rstrip("\n") for l in f]
        except FileNotFoundError:
            return []

    def messages(self):
        """Log messages without their time stamps."""
        return [l.split("] ", 1)[1] if l.startswith("[") and "] " in l else l
                for l in self.log_lines()]

    def wait_for_message(self, text, timeout=WAIT, exact=False):
        end = time.time() + timeout
        while time.time() < end:
            for m in self.messages():
                if (m == text) if exact else (text in m):
                    return m
            time.sleep(0.05)
        raise AssertionError("log never showed %r; log: %r" % (text, self.messages()))

    def x(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise AssertionError("%s failed: %s" % (args, r.stderr))
        return r.stdout.strip()

    def visible_windows(self, title):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            ws = self.visible_windows(title)
            if ws:
                return ws[0]
            time.sleep(0.1)
        raise AssertionError("no visible window titled %r" % title)

    def net_wm_state(self, wid):
        return self.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)

    def screenshot(self, name, window=None):
        """Writes what the screen (or an X window) shows as the PNG file
        `name` in $TESSLY_E2E_SHOTS (kept), else in the rig's folder."""
        folder = os.environ.get("TESSLY_E2E_SHOTS") or self.dir
        os.makedirs(folder, exist_ok=True)
        if window is None:
            window = re.search(r"Window id: (0x[0-9a-f]+)", self.x("xwininfo", "-root")).group(1)
        self.x("python3", os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "xshot.py"),
               str(window), os.path.join(folder, name))

    def geometry(self, wid):
        """(x, y, width, height) of a window on the screen, from X."""
        out = self.x("xwininfo", "-id", str(wid))
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))

    def pixel(self, wid, x, y):
        """The colour (r, g, b) that X shows at (x, y) of a window."""
        import zlib
        shot = os.path.join(self.dir, "pixel.png")
        self.x("python3", os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "xshot.py"),
               str(wid), shot, str(x), str(y), "1", "1")
        with open(shot, "rb") as f:
            data = f.read()
        at = data.index(b"IDAT")
        size = int.from_bytes(data[at - 4:at], "big")
        row = zlib.decompress(data[at + 4:at + 4 + size])
        return tuple(row[1:4])  # after the row's filter byte

    def tray_icons(self):
        """Names of the windows embedded in the tray host's panel."""
        lines = self.x("xwininfo", "-root", "-tree").splitlines()
        for i, line in enumerate(lines):
            if '"panel": ("panel" "trayer")' in line:
                depth = len(line) - len(line.lstrip())
                names = []
                for inner in lines[i + 1:]:
                    if inner.strip() and len(inner) - len(inner.lstrip()) <= depth:
                        break
                    m = re.search(r'0x[0-9a-f]+ "([^"]*)": \(', inner)
                    if m:
                        names.append(m.group(1))
                return names
        return []

    def _tray_icon_entries(self):
        """The client's icons in the tray host's panel, in the panel's order:
        (window, width, height, x, y)."""
        lines = self.x("xwininfo", "-root", "-tree").splitlines()
        found = []
        for i, line in enumerate(lines):
            if '"panel": ("panel" "trayer")' not in line:
                continue
            depth = len(line) - len(line.lstrip())
            for inner in lines[i + 1:]:
                if inner.strip() and len(inner) - len(inner.lstrip()) <= depth:
                    break
                # 0x… "qvl-desktop": ("qvl-desktop" "qvl-desktop")  22x22+0+0  +1897+1
                m = re.search(r'(0x[0-9a-f]+) "qvl-desktop": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)',
                              inner)
                if m:
                    found.append((m.group(1), *(int(v) for v in m.groups()[1:])))
        return found

    def tray_icon_windows(self):
        """The windows of the client's icons in the tray host's panel."""
        return [e[0] for e in self._tray_icon_entries()]

    def tray_icon(self, timeout=WAIT, other_than=()):
        """The centre (x, y) of the client's icon in the tray host's panel,
        once it is shown there, all of it on the screen: the panel places a
        new icon at the screen's edge first and then grows to take it in.
        `other_than`: icon windows to pass over (a page's icon is the one
        that was not there before it was made)."""
        end = time.time() + timeout
        while True:
            root = self.x("xwininfo", "-root")
            screen_w = int(re.search(r"Width:\s+(\d+)", root).group(1))
            screen_h = int(re.search(r"Height:\s+(\d+)", root).group(1))
            for wid, w, h, x, y in self._tray_icon_entries():
                if (wid not in other_than and x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h
                        and "IsViewable" in self.x("xwininfo", "-id", wid, check=False)):
                    return (x + w // 2, y + h // 2)
            if time.time() > end:
                raise AssertionError("no tray icon; tray: %r" % self.tray_icons())
            time.sleep(0.1)

    def restart_notifications(self, markup):
        """Replaces dunst by a fresh one that records to the same log;
        markup=False makes it one that does not announce body markup."""
        rig = os.path.join(self.dir, "rig")
        with open(os.path.join(rig, "pids")) as f:
            pids = [int(p) for p in f.read().split()]
        for pid in pids:
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == "dunst":
                        os.kill(pid, signal.SIGTERM)
            except (FileNotFoundError, ProcessLookupError):
                pass
        conf = os.path.join(rig, "dunstrc-restarted")
        with open(os.path.join(rig, "dunstrc")) as f:
            text = f.read()
        with open(conf, "w") as f:
            f.write(text.replace("[global]\n", "[global]\n    markup = %s\n" % ("full" if markup else "no"), 1))

        def owned():
            out = self.x("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications",
                         check=False)
            return "boolean true" in out

        end = time.time() + WAIT
        while time.time() < end and owned():
            time.sleep(0.05)
        self.daemons.append(subprocess.Popen(["dunst", "-config", conf], env=self.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with open(os.path.join(rig, "pids"), "a") as f:
            f.write("%d\n" % self.daemons[-1].pid)
        end = time.time() + WAIT
        while time.time() < end and not owned():
            time.sleep(0.05)
        if not owned():
            raise AssertionError("the new notification daemon did not come up")

    def notifications_received(self):
        try:
            with open(self.notifications, encoding="utf-8") as f:
                return [l.rstrip("\n").split("\t") for l in f]
        except FileNotFoundError:
            return []


class TrayHost:
    """A tray host on the rig's session bus that reads tray menus over D-Bus
    as desktop panels do (dbus_tray_host.py, run with Debian's python3). Qt
    looks for one once, when the client makes its first tray icon: start it
    before the client."""

    def __init__(self, rig):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "dbus_tray_host.py")], env=rig.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        if self._line() != "ready":
            raise AssertionError("the D-Bus tray host did not start")

    def _line(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], WAIT)
        if not ready:
            raise AssertionError("the D-Bus tray host did not answer")
        return self.proc.stdout.readline().strip()

    def _ask(self, *words):
        self.proc.stdin.write(" ".join(map(str, words)) + "\n")
        self.proc.stdin.flush()
        out = json.loads(self._line())
        if "err" in out:
            raise AssertionError("tray host: %s" % out["err"])
        return out["ok"]

    def item(self, tooltip, timeout=WAIT):
        """The D-Bus service of the tray icon with that tooltip, once it has
        registered."""
        end = time.time() + timeout
        while True:
            found = [i["service"] for i in self._ask("items") if i["tooltip"] == tooltip]
            if found:
                return found[0]
            if time.time() > end:
                raise AssertionError("no tray item %r reached the host: %r" % (tooltip, self._ask("items")))
            time.sleep(0.1)

    def layout(self, service):
        """The item's whole menu as GetLayout gives it, without opening it:
        {id, props, children}; None when it has no menu."""
        return self._ask("layout", service)

    def click(self, service, ident):
        self._ask("click", service, ident)

    def clicks(self, *pairs):
        """Clicks (service, id) one after another without serving the
        watcher in between, as a host with one thread does: each click's
        seconds to its answer, or its error text."""
        return self._ask("clicks", *(word for pair in pairs for word in pair))

    def close(self):
        self.proc.kill()
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()


class KeyboardGrabWatch:
    """Sees a program take the keyboard on the rig's display, as a menu does
    once it is ready for keys: the window that has the focus is told of the
    grab (FocusOut, mode NotifyGrab). Watching changes nothing; libX11 only.
    Start it before whatever opens the menu."""

    FOCUS_OUT, NOTIFY_GRAB, FOCUS_CHANGE_MASK = 10, 1, 1 << 21

    def __init__(self, rig):
        self.x11 = x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XCloseDisplay", "XPending", "XConnectionNumber"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay(rig.env["DISPLAY"].encode())
        if not self.dpy:
            raise AssertionError("cannot open the rig's display")
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(self.dpy, ctypes.byref(focus), ctypes.byref(revert))
        # None and PointerRoot (0, 1) tell the root window.
        for w in {x11.XDefaultRootWindow(self.dpy), focus.value if focus.value > 1 else 0} - {0}:
            x11.XSelectInput(self.dpy, w, self.FOCUS_CHANGE_MASK)
        x11.XSync(self.dpy, 0)

    def wait(self, timeout=WAIT):
        """True once the keyboard has been grabbed since the watch began."""
        event = ctypes.create_string_buffer(192)  # an XEvent
        end = time.time() + timeout
        while True:
            while self.x11.XPending(self.dpy):
                self.x11.XNextEvent(self.dpy, event)
                kind, mode = ctypes.c_int.from_buffer(event, 0).value, ctypes.c_int.from_buffer(event, 40).value
                if kind == self.FOCUS_OUT and mode == self.NOTIFY_GRAB:
                    return True
            left = end - time.time()
            if left <= 0:
                return False
            select.select([self.x11.XConnectionNumber(self.dpy)], [], [], min(left, 0.5))

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Client:
    """One process of the client (or its watchdog) with its standard output."""

    def __init__(self, rig, args=(), pages=None, probe=None):
        env = dict(rig.env)
        if pages:
            env["TESSLY_TEST_PAGES"] = pages
        if probe:
            env["TESSLY_TEST_EVAL"] = probe  # a script run in every local page
        self.proc = subprocess.Popen([EXE, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, encoding="utf-8",
                                     errors="replace", start_new_session=True)
        self.stdout = []
        self.stdout_times = []  # when each stdout line arrived (time.time())
        self.stderr = []
        self._readers = [threading.Thread(target=self._read,
                                          args=(self.proc.stdout, self.stdout, self.stdout_times),
                                          daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr),
                                          daemon=True)]
        for t in self._readers:
            t.start()

    @staticmethod
    def _read(stream, sink, times=None):
        for line in stream:
            if times is not None:
                times.append(time.time())
            sink.append(line.rstrip("\n"))

    def stdout_time(self, line):
        """When the given stdout line arrived."""
        return self.stdout_times[self.stdout.index(line)]

    def wait_stdout(self, prefix, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            for line in list(self.stdout):
                if line.startswith(prefix):
                    return line
            if self.proc.poll() is not None and not any(l.startswith(prefix) for l in self.stdout):
                time.sleep(0.2)
                break
            time.sleep(0.05)
        for line in list(self.stdout):
            if line.startswith(prefix):
                return line
        raise AssertionError("no output line %r; stdout: %r stderr tail: %r"
                             % (prefix, self.stdout, self.stderr[-5:]))

    def probe_reports(self, prefix):
        return [l[len("[probe] 现场 = "):] for l in self.stdout
                if l.startswith("[probe] 现场 = " + prefix)]

    def terminate(self, timeout=WAIT):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout)
        self._close()
        return code

    def kill(self):
        """Ends the process and everything it started (its own session)."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(10)
        self._close()

    def _close(self):
        for t in self._readers:
            t.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


class FakeServer:
    """The fake school server (tests/fake-server) on a free port, driven
    through its /__test/ control interface. `use_in(rig)` points the test
    build of the client at it (TESSLY_SERVER_BASE). `browser_mode` also
    serves the site's pages (web/app/ at its root)."""

    def __init__(self, browser_mode=False):
        root = os.path.dirname(os.path.dirname(HERE))
        self.proc = subprocess.Popen(["node", os.path.join(root, "tests", "fake-server", "server.mjs"),
                                      "--port", "0"] + (["--browser-mode"] if browser_mode else []),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"fake-server listening on (http://\S+)", line)
        if not m:
            self.proc.kill()
            raise AssertionError("fake server did not start: %r" % line)
        self.url = m.group(1)
        self._drain = threading.Thread(target=self.proc.stdout.read, daemon=True)
        self._drain.start()

    def use_in(self, rig):
        rig.env["TESSLY_SERVER_BASE"] = self.url

    def control(self, method, path, body=None):
        from urllib.request import Request, urlopen
        data = None if body is None else json.dumps(body).encode()
        req = Request(self.url + path, data=data, method=method,
                      headers={"Content-Type": "application/json"})
        with urlopen(req, timeout=WAIT) as r:
            return json.loads(r.read().decode())

    def seed(self, patch):
        return self.control("POST", "/__test/seed", patch)

    def set_clock(self, now_ms):
        return self.control("POST", "/__test/clock", {"now": now_ms})

    def requests(self, path):
        from urllib.parse import quote
        return self.control("GET", "/__test/log?path=" + quote(path))

    def close(self):
        self.proc.kill()
        self.proc.wait(10)
        self._drain.join(5)
        self.proc.stdout.close()


class Driver:
    """Drives fixture pages (pages/driver.html?driver=<url>): each window's
    page asks for its next page command, runs it through the page API and
    posts the outcome; `call` waits for it. Pointer presses on the pages come
    in as events."""

    def __init__(self):
        import queue
        self.queues = {}
        self.results = {}
        self.events = []
        self.attachments = 0  # requests of /attachment
        self.cond = threading.Condition()
        self._ids = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _reply(self, code, body=b""):
                try:
                    self.send_response(code)
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page went away while it waited

            def do_GET(self):
                from urllib.parse import parse_qs, urlparse
                url = urlparse(self.path)
                if url.path == "/attachment":
                    return self._attachment(parse_qs(url.query)["name"][0])
                label = parse_qs(url.query).get("label", [""])[0]
                try:
                    step = outer._queue(label).get(timeout=10)
                except queue.Empty:
                    return self._reply(204)
                self._reply(200, json.dumps(step).encode())

            def _attachment(self, name):
                """A server's attachment that breaks off half way: the
                connection closes after half the length it announced."""
                with outer.cond:
                    outer.attachments += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", "attachment; filename=" + name)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                try:
                    self.wfile.write(b"x" * 50000)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                self.close_connection = True

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])) or b"null")
                with outer.cond:
                    if self.path == "/result":
                        outer.results[body["id"]] = body
                    else:
                        outer.events.append(body)
                    outer.cond.notify_all()
                self._reply(204)

            def log_message(self, *a):
                pass

        self._queue_cls = queue.Queue
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def _queue(self, label):
        with self.cond:
            return self.queues.setdefault(label, self._queue_cls())

    def page(self, path="_test/driver.html"):
        return "%s?driver=%s" % (path, self.url)

    def wait_event(self, label, kind, timeout=WAIT, after=0):
        """The first event of that kind from that window's page, from event
        number `after` on."""
        end = time.time() + timeout
        with self.cond:
            while True:
                for e in self.events[after:]:
                    if e.get("label") == label and e.get("kind") == kind:
                        return e
                left = end - time.time()
                if left <= 0:
                    raise AssertionError("no %s event from %s; events: %r" % (kind, label, self.events))
                self.cond.wait(left)

    def call(self, name, args=None, label="main", timeout=WAIT, args_text=None):
        """Runs a page command in that window's page: ("ok", answer) with the
        answer parsed, or ("err", text). With `args_text` the page sends that
        argument text as it is, through the page API's own call event."""
        with self.cond:
            self._ids += 1
            sid = self._ids
        step = {"id": sid, "name": name, "args": args or {}}
        if args_text is not None:
            step["argsText"] = args_text
        self._queue(label).put(step)
        end = time.time() + timeout
        with self.cond:
            while sid not in self.results:
                left = end - time.time()
                if left <= 0:
                    raise AssertionError("no answer to %s %r from %s" % (name, args, label))
                self.cond.wait(left)
            r = self.results.pop(sid)
        return ("ok", json.loads(r["ok"]), r["ok"]) if "ok" in r else ("err", r["err"], None)

    def call_all(self, calls, label="main", timeout=WAIT):
        """Sends the page commands `calls` ([(name, args)]) from that window's
        page at once, without waiting for one before the next; their outcomes
        in order, each ("ok", answer) or ("err", text)."""
        kind, outs, _ = self.call("driver:batch", {"calls": [{"name": n, "args": a} for n, a in calls]},
                                  label, timeout)
        assert kind == "ok", outs
        return [("ok", json.loads(o["ok"])) if "ok" in o else ("err", o["err"]) for o in outs]

    def action(self, action, value=None, label="main", **kw):
        args = {"action": action}
        if value is not None:
            args["value"] = value
        return self.call("client_action", args, label, **kw)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ReportServer:
    """A plain http server of another origin: serves remote.html and records
    what the pages send to /report."""

    def __init__(self):
        self.reports = []
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=os.path.join(HERE, "pages"), **kw)

            def do_GET(self):
                if self.path.startswith("/report?data="):
                    from urllib.parse import unquote
                    outer.reports.append(json.loads(unquote(self.path[len("/report?data="):])))
                    self.send_response(204)
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *a):
                pass

        socketserver.TCPServer.allow_reuse_address = True
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def wait(self, where, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            for r in self.reports:
                if r.get("where") == where:
                    return r
            time.sleep(0.1)
        raise AssertionError("no report from the %s page; got %r" % (where, self.reports))

    def close(self):
        self.server.shutdown()
        self.server.server_close()
