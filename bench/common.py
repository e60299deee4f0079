"""What the side-by-side benches share: one rig and fake school server for
both sides, web/ served over http to Chromium as the local origin serves it to
the client, a bound class, the two sides' launches, and what is measured of a
process tree from /proc (distinct physical pages; CPU time per thread)."""

import array
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from datetime import date, datetime, time as dtime
from urllib.parse import parse_qs, urlparse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import FakeServer, Rig  # noqa: E402,F401

CLASS = "e27-3"
# What the board shows until it has read the binding, and how long a report
# of the class it shows waits for more (the load time reported stays the
# load event's).
CLASS_PLACEHOLDER = "绑定班级中…"
CLASS_WAIT_MS = 3000
TIMEOUT = 60
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PFN_MASK = (1 << 55) - 1
# The everyday start: the profile holds the class binding from an earlier
# start; the first start: an empty profile (the board asks for a class).
EVERYDAY = "everyday"

# Binding stored by the client's first start (test builds run it in every local page).
CLIENT_PRIME = """(function () {
  localStorage.setItem('hwBindV2', JSON.stringify(%s));
  console.log('[bench] primed');
})();
"""


class StaticServer:
    """web/ over http from memory, as the local origin answers (an unknown
    path is the boot page). Every HTML page gets, first in its head, the
    server base that the client hands its pages and a load beacon."""

    def __init__(self, api_base):
        self.loads = []
        self.primed = threading.Event()
        self.binding = None
        outer = self
        web = os.path.join(ROOT, "web")
        files = {}
        for dirpath, _, names in os.walk(web):
            for n in names:
                p = os.path.join(dirpath, n)
                with open(p, "rb") as f:
                    files["/" + os.path.relpath(p, web).replace(os.sep, "/")] = f.read()
        # The page's own fetch gets the server base; the beacon keeps the original.
        head = ("<script>window.__API_BASE__=%s;(function(f){addEventListener('load',function(){"
                "var t0=Date.now();setTimeout(function beacon(){"
                "var n=performance.getEntriesByType('navigation')[0],c=document.getElementById('clazz');"
                "if(!n.loadEventEnd||(c&&c.textContent===%s&&Date.now()-t0<%d)){setTimeout(beacon,20);return;}"
                "f.call(window,'/__loaded?p='+encodeURIComponent(location.pathname)+'&t='+"
                "(performance.timeOrigin+n.loadEventEnd)+'&c='+encodeURIComponent(c?c.textContent:''))"
                "})})})(window.fetch);</script>"
                % (json.dumps(api_base), json.dumps(CLASS_PLACEHOLDER), CLASS_WAIT_MS)).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                u = urlparse(self.path)
                q = parse_qs(u.query)
                if u.path == "/__loaded":
                    outer.loads.append((float(q["t"][0]) / 1000, q["p"][0], q.get("c", [""])[0]))
                    return self.answer(204, "text/plain", b"")
                if u.path == "/__prime":
                    body = ("<!doctype html><script>localStorage.setItem('hwBindV2',JSON.stringify(%s));"
                            "fetch('/__primed')</script>" % json.dumps(outer.binding)).encode()
                    return self.answer(200, "text/html; charset=utf-8", body)
                if u.path == "/__primed":
                    outer.primed.set()
                    return self.answer(204, "text/plain", b"")
                path = u.path if u.path in files else "/index.html"
                body = files[path]
                if path.endswith(".html"):
                    i = body.find(b"<head>")
                    i = i + len(b"<head>") if i >= 0 else 0
                    body = body[:i] + head + body[i:]
                return self.answer(200, content_type(path), body)

            def answer(self, status, ctype, body):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a browser killed mid-request

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.port, page)

    def wait_loads(self, since, paths, timeout=TIMEOUT):
        """Wall-clock end of each page's load event, for loads after `since`,
        and the board's class name then."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            got = {p[1:]: (t, c) for t, p, c in self.loads if t >= since}
            if all(p in got for p in paths):
                return got
            time.sleep(0.01)
        raise RuntimeError("Chromium did not load %s" % paths)


def content_type(path):
    ext = path.rsplit(".", 1)[-1]
    return {"html": "text/html; charset=utf-8", "js": "text/javascript; charset=utf-8",
            "css": "text/css; charset=utf-8", "png": "image/png", "svg": "image/svg+xml",
            "wav": "audio/wav", "json": "application/json",
            "webmanifest": "application/manifest+json"}.get(ext, "application/octet-stream")


class Setup:
    """The rig, the fake school server with some homework for today, the page
    server for Chromium and the binding of the bench's class."""

    def __init__(self):
        self.rig = Rig()
        self.fake = FakeServer()
        self.fake.use_in(self.rig)
        self.server = StaticServer(self.fake.url)
        state = self.fake.control("GET", "/__test/state")
        c = state["classes"][CLASS]
        campus = next(x["name"] for x in state["site"]["campuses"] if x["id"] == c["campus"])
        self.binding = {"id": c["id"], "name": c["name"], "campus": c["campus"], "campusName": campus,
                        "cohort": c["cohort"], "num": c["num"], "code": c["code"],
                        "ts": int(time.time() * 1000)}
        seed_homework(self.fake, c)
        self.server.binding = self.binding

    def close(self):
        self.server.server.shutdown()
        self.fake.close()
        self.rig.stop()


def seed_homework(fake, cls):
    """A few entries for today, so the board has something to lay out."""
    from urllib.request import Request, urlopen
    today = time.strftime("%Y-%m-%d")
    work = {"语文": ["背诵《出师表》第一段", "练习册第 12 页"], "数学": ["习题 3.2 第 1-6 题"],
            "英语": ["Unit 4 单词听写准备", "阅读理解两篇"], "物理": ["实验报告：测量小灯泡电功率"]}
    for subject, entries in work.items():
        body = json.dumps({"class": cls["id"], "date": today, "subject": subject,
                           "entries": [{"x": e} for e in entries]}).encode()
        req = Request(fake.url + "/api/subject", data=body, method="PUT",
                      headers={"Content-Type": "application/json", "X-Class-Code": cls["code"]})
        with urlopen(req, timeout=10) as r:
            r.read()


def seed_lesson(fake):
    """Today a school day, with the server's clock at 09:05 in a long lesson
    with a break and the next lesson after it: the board and the widget show
    the running lesson with its countdown."""
    today = date.today()
    periods = [{"name": "第3节", "start": "08:50", "end": "10:30", "kind": "class"},
               {"name": "课间", "start": "10:30", "end": "10:40", "kind": "break"},
               {"name": "第4节", "start": "10:40", "end": "11:20", "kind": "class"}]
    grid = {str(today.isoweekday()): {"第3节": {"s": "数学", "t": "李老师"}, "第4节": {"s": "英语", "t": "张老师"}}}
    fake.seed({"site": {"calendar": {"holidays": [], "schoolDays": [today.isoformat()]}},
               "classes": {CLASS: {"schedule": {"periods": periods, "board": {}, "grid": None}}}})
    fake.seed({"classes": {CLASS: {"schedule": {"grid": grid}}}})
    fake.set_clock(int(datetime.combine(today, dtime(9, 5)).timestamp() * 1000))


def fresh_dir(rig, prefix, template=None):
    d = tempfile.mkdtemp(prefix=prefix, dir=rig.dir)
    if template:
        shutil.rmtree(d)
        shutil.copytree(template, d, symlinks=True)
    return d


def side_env(rig, home, data=None):
    """One HOME per side for its whole life (machine-level caches such as
    Mesa's shader cache stay warm); a fresh runtime folder per start and, for
    the client, its own data and configuration folders (its profile)."""
    env = dict(rig.env)
    run = tempfile.mkdtemp(prefix="run-", dir=rig.dir)
    os.chmod(run, 0o700)
    env.update({"HOME": home, "XDG_CACHE_HOME": home + "/.cache", "XDG_RUNTIME_DIR": run,
                "XDG_CONFIG_HOME": (data or home) + "/.config",
                "XDG_DATA_HOME": (data or home) + "/.local/share"})
    return env


def stop(proc):
    subprocess.run(["pkill", "-KILL", "-s", str(proc.pid)], check=False)
    proc.wait(10)


def graceful_stop(proc):
    """SIGTERM, so that the profile is written out; the session goes after."""
    proc.terminate()
    try:
        proc.wait(20)
    finally:
        stop(proc)


class ClientSide:
    """The client (test build) with a profile that holds the class binding."""

    def __init__(self, setup, exe):
        self.rig, self.exe = setup.rig, exe
        self.home = tempfile.mkdtemp(prefix="client-home-", dir=self.rig.dir)
        prime = os.path.join(self.rig.dir, "prime.js")
        with open(prime, "w") as f:
            f.write(CLIENT_PRIME % json.dumps(setup.binding))
        # The everyday profile: one start showing no board, which stores the
        # binding and exits the normal way.
        self.template = tempfile.mkdtemp(prefix="client-profile-", dir=self.rig.dir)
        env = side_env(self.rig, self.home, self.template)
        env.update({"TESSLY_TEST_EVAL": prime, "TESSLY_TEST_PAGES": "main=blank.html"})
        proc = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)
        try:
            for line in proc.stdout:
                if "[bench] primed" in line:
                    break
            time.sleep(0.5)
            graceful_stop(proc)
        finally:
            stop(proc)

    def launch(self, scenario=EVERYDAY, script=None, flags="", env=None):
        """Starts the client on a fresh copy of the profile; `script` runs in
        every local page once it has loaded. Standard output is a pipe."""
        data = fresh_dir(self.rig, "client-", self.template if scenario == EVERYDAY else None)
        e = side_env(self.rig, self.home, data)
        if script:
            path = tempfile.mktemp(prefix="eval-", suffix=".js", dir=self.rig.dir)
            with open(path, "w") as f:
                f.write(script)
            e["TESSLY_TEST_EVAL"] = path
        if flags:
            e["QTWEBENGINE_CHROMIUM_FLAGS"] = (e.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " " + flags).strip()
        e.update(env or {})
        return subprocess.Popen([self.exe], env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)


class ChromiumSide:
    """Debian's Chromium showing the pages as app windows, with the binding
    stored by a page of the same origin."""

    def __init__(self, setup, flags=()):
        self.rig, self.server, self.flags = setup.rig, setup.server, list(flags)
        self.home = tempfile.mkdtemp(prefix="chromium-home-", dir=self.rig.dir)
        self.template = tempfile.mkdtemp(prefix="chromium-profile-", dir=self.rig.dir)
        server = self.server
        server.primed.clear()
        proc = subprocess.Popen(self.command(self.template, server.url("__prime")),
                                env=side_env(self.rig, self.home), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if not server.primed.wait(TIMEOUT):
                raise RuntimeError("Chromium did not store the binding")
            time.sleep(0.5)
            graceful_stop(proc)
        finally:
            stop(proc)
        for name in ("SingletonLock", "SingletonSocket", "SingletonCookie"):
            try:
                os.unlink(os.path.join(self.template, name))
            except FileNotFoundError:
                pass

    def command(self, profile, url, size=(1240, 840)):
        # No infobar about the sandbox switch and no translation bubble: the
        # page gets the whole window, as in the client.
        cmd = ["chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
               "--disable-component-update", "--disable-background-networking", "--password-store=basic",
               "--test-type", "--disable-features=Translate", "--window-size=%d,%d" % size] + self.flags
        # Chromium refuses to run as root with its sandbox; only then is it off.
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        return cmd + ["--app=" + url]

    def profile(self, scenario=EVERYDAY):
        return fresh_dir(self.rig, "chromium-", self.template if scenario == EVERYDAY else None)

    def launch(self, profile, page, size=(1240, 840)):
        return subprocess.Popen(self.command(profile, self.server.url(page), size),
                                env=side_env(self.rig, self.home), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def fit(self, proc, size, among=()):
        """Sizes the browser's windows (but those in `among`) as asked:
        Chromium takes its window size switch for its first window only, and
        not below its least size."""
        for wid in set(x_windows(self.rig, tree_pids(proc.pid))) - set(among):
            subprocess.run(["xdotool", "windowsize", wid, str(size[0]), str(size[1])], env=self.rig.env,
                           check=False)

    def open_more(self, profile, page, size):
        """Another app window in the running browser (the launch hands the
        address over and exits)."""
        subprocess.run(self.command(profile, self.server.url(page), size), env=side_env(self.rig, self.home),
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- What is measured of a process tree -------------------------------------

def tree_pids(root):
    pids, frontier = [root], [root]
    while frontier:
        out = subprocess.run(["pgrep", "-P", ",".join(map(str, frontier))], capture_output=True,
                             text=True).stdout.split()
        frontier = [int(p) for p in out]
        pids += frontier
    return pids


def page_frames(pid):
    """The physical frames of the pages a process has in memory (its swapped
    pages are not counted: this machine's benches run without swap)."""
    frames = set()
    try:
        maps = open("/proc/%d/smaps" % pid)
        pagemap = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY)
    except OSError:
        return frames
    try:
        region = None
        for line in maps:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                lo, hi = (int(x, 16) for x in head.split("-"))
                region = (lo, hi)
            elif head == "Rss:" and region and int(line.split()[1]) > 0:
                lo, hi = region
                first = lo // PAGE_SIZE
                entries = array.array("Q", os.pread(pagemap, 8 * ((hi - lo) // PAGE_SIZE), 8 * first))
                frames.update(e & PFN_MASK for e in entries if e >> 63)  # present pages
    except OSError:
        pass  # the process ended meanwhile
    finally:
        maps.close()
        os.close(pagemap)
    return frames


def memory_kib(pids):
    """Distinct physical pages of the processes, each page once however many
    of them map it (KiB). Unlike PSS this does not fall when another program
    happens to share library pages."""
    frames = set()
    for pid in pids:
        frames |= page_frames(pid)
    if frames == {0}:
        raise RuntimeError("/proc/PID/pagemap shows no frame numbers: run the bench as root")
    return len(frames) * PAGE_SIZE // 1024


def anonymous_kib(pid):
    """The process's own memory: its anonymous resident pages (KiB)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def renderer_pids(pids):
    """The processes that render pages (Chromium's own extension renderers
    left out)."""
    found = []
    for pid in pids:
        try:
            # The engine's helpers rewrite theirs as one line.
            args = open("/proc/%d/cmdline" % pid, "rb").read().replace(b"\0", b" ").split()
        except OSError:
            continue
        if b"--type=renderer" in args and b"--extension-process" not in args:
            found.append(pid)
    return found


def thread_times(pids):
    """{(pid, process name, tid, thread name): CPU clock ticks (user + system)}."""
    out = {}
    for pid in pids:
        try:
            pname = open("/proc/%d/comm" % pid).read().strip()
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                s = open("/proc/%d/task/%s/stat" % (pid, tid)).read()
            except OSError:
                continue
            name = s[s.index("(") + 1:s.rindex(")")]
            f = s[s.rindex(")") + 2:].split()
            out[(pid, pname, int(tid), name)] = int(f[11]) + int(f[12])
    return out


def x_windows(rig, pids):
    """{window id: (width, height)} of the visible top-level windows of these processes."""
    out = subprocess.run(["wmctrl", "-lpG"], env=rig.env, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 7 and f[2].isdigit() and int(f[2]) in pids:
            found[f[0]] = (int(f[5]), int(f[6]))
    return found


def x_window_sizes(rig, pids):
    """Sizes of the visible top-level windows of these processes, largest first."""
    return sorted(x_windows(rig, pids).values(), reverse=True)
