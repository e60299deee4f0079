"""Cold start to the board page and memory with the four windows loaded: the
client against Chromium app windows of the same pages, in one run.

Both sides get the same conditions:
- the same pages (web/), with the same school data from one fake school
  server, and a class bound in local storage, so the board shows that class;
- the same event, timed the same way: the end of the board page's load event
  (performance.timeOrigin + loadEventEnd, on the wall clock) minus the launch
  time. The client reports it through a script run after each page load (test
  build); Chromium through a beacon to the local page server;
- the same kind of profile: each start gets a fresh one, a copy of a profile
  that only holds the class binding (everyday start) or an empty one (first
  start): no cached pages, no compiled-code cache. Machine-level caches (Mesa's
  shader cache) live in one HOME per side and stay warm on both;
- the same window size, the same number of starts, taken in turns (the side
  that goes first alternates), and the median of each.
The binaries are in the page cache on both sides (one warm-up start each).
Chromium also runs without GPU (the client draws in software without one).

BENCH_RUNS (7): starts per side and scenario; BENCH_MEM_RUNS (3): memory
runs per side; BENCH_VARIANTS=1: the client also with extra engine switches."""

import http.server
import json
import os
import shutil
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, unquote, urlparse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import FakeServer, Rig  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
MEM_RUNS = int(os.environ.get("BENCH_MEM_RUNS", "3"))
PAGES = ["app/index.html", "widget.html", "settings.html", "blank.html"]
CLASS = "e27-3"
# The everyday start: the profile holds the class binding from an earlier
# start; the first start: an empty profile (the board asks for a class).
EVERYDAY = "everyday"
SCENARIOS = [(EVERYDAY, "profile with the class binding"), ("first", "empty profile, binding dialog")]
WINDOW = (1240, 840)  # the main window's size
TIMEOUT = 60
# Extra Chromium switches for the client's web engine, tried when
# BENCH_VARIANTS=1 (the client itself always adds --process-per-site).
CLIENT_VARIANTS = [
    ("renderer-process-limit=1", "--renderer-process-limit=1"),
    ("no-zygote", "--no-zygote"),
]

# The client runs this in every local page once it has loaded (test builds).
CLIENT_REPORT = """(function () {
  function report() {
    var n = performance.getEntriesByType('navigation')[0];
    if (!n || !n.loadEventEnd) { setTimeout(report, 5); return; }
    var c = document.getElementById('clazz');
    console.log('[bench] loaded ' + location.pathname + ' ' + (performance.timeOrigin + n.loadEventEnd) +
                ' ' + encodeURIComponent(c ? c.textContent : ''));
  }
  report();
})();
"""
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
                "setTimeout(function(){var n=performance.getEntriesByType('navigation')[0];"
                "var c=document.getElementById('clazz');"
                "f.call(window,'/__loaded?p='+encodeURIComponent(location.pathname)+'&t='+"
                "(performance.timeOrigin+n.loadEventEnd)+'&c='+encodeURIComponent(c?c.textContent:''))"
                "})})})(window.fetch);</script>"
                % json.dumps(api_base)).encode()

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


def tree_pids(root):
    pids, frontier = [root], [root]
    while frontier:
        out = subprocess.run(["pgrep", "-P", ",".join(map(str, frontier))], capture_output=True,
                             text=True).stdout.split()
        frontier = [int(p) for p in out]
        pids += frontier
    return pids


def pss_kib(root):
    total = 0
    for pid in tree_pids(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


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
    def __init__(self, rig, binding):
        self.rig = rig
        self.home = tempfile.mkdtemp(prefix="client-home-", dir=rig.dir)
        self.report = os.path.join(rig.dir, "report.js")
        with open(self.report, "w") as f:
            f.write(CLIENT_REPORT)
        prime = os.path.join(rig.dir, "prime.js")
        with open(prime, "w") as f:
            f.write(CLIENT_PRIME % json.dumps(binding))
        # The everyday profile: one start showing no board, which stores the
        # binding and exits the normal way.
        self.template = tempfile.mkdtemp(prefix="client-profile-", dir=rig.dir)
        env = side_env(rig, self.home, self.template)
        env.update({"TESSLY_TEST_EVAL": prime, "TESSLY_TEST_PAGES": "main=blank.html"})
        proc = subprocess.Popen([EXE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)
        try:
            for line in proc.stdout:
                if "[bench] primed" in line:
                    break
            time.sleep(0.5)
            graceful_stop(proc)
        finally:
            stop(proc)

    def run(self, scenario, flags="", all_pages=False):
        """Seconds from launch to the end of the board's load event, PSS (KiB)
        with all four pages loaded (if asked) and the class the board showed."""
        data = fresh_dir(self.rig, "client-", self.template if scenario == EVERYDAY else None)
        env = side_env(self.rig, self.home, data)
        env["TESSLY_TEST_EVAL"] = self.report
        if flags:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = (env.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " " + flags).strip()
        t0 = time.time()
        proc = subprocess.Popen([EXE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)
        loaded = {}
        timer = threading.Timer(TIMEOUT, stop, [proc])
        timer.start()
        try:
            for line in proc.stdout:
                if line.startswith("[trace] console ") and "[bench] loaded " in line:
                    path, t, *shown = line.split("[bench] loaded ", 1)[1].split()
                    loaded[path[1:]] = (float(t) / 1000, unquote(shown[0]) if shown else "")
                    if PAGES[0] in loaded and (not all_pages or len(loaded) == len(PAGES)):
                        break
            if PAGES[0] not in loaded:
                raise RuntimeError("the client did not load %s" % PAGES[0])
            memory = None
            if all_pages:
                time.sleep(1.0)  # let the engine settle before measuring memory
                memory = pss_kib(proc.pid)
            return loaded[PAGES[0]][0] - t0, memory, loaded[PAGES[0]][1]
        finally:
            timer.cancel()
            stop(proc)


class ChromiumSide:
    def __init__(self, rig, server, flags=()):
        self.rig, self.server, self.flags = rig, server, list(flags)
        self.home = tempfile.mkdtemp(prefix="chromium-home-", dir=rig.dir)
        # The everyday profile: the binding stored by a page of the same origin.
        self.template = tempfile.mkdtemp(prefix="chromium-profile-", dir=rig.dir)
        server.primed.clear()
        proc = subprocess.Popen(self.command(self.template, server.url("__prime")),
                                env=side_env(rig, self.home), stdout=subprocess.DEVNULL,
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

    def command(self, profile, url):
        cmd = ["chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
               "--disable-component-update", "--disable-background-networking", "--password-store=basic",
               "--window-size=%d,%d" % WINDOW] + self.flags
        # Chromium refuses to run as root with its sandbox; only then is it off.
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        return cmd + ["--app=" + url]

    def run(self, scenario, all_pages=False):
        env = side_env(self.rig, self.home)
        profile = fresh_dir(self.rig, "chromium-", self.template if scenario == EVERYDAY else None)
        t0 = time.time()
        proc = subprocess.Popen(self.command(profile, self.server.url(PAGES[0])), env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            t, shown = self.server.wait_loads(t0, [PAGES[0]])[PAGES[0]]
            memory = None
            if all_pages:
                t1 = time.time()
                for page in PAGES[1:]:
                    # Hands the address to the running browser and exits.
                    subprocess.run(self.command(profile, self.server.url(page)), env=env, timeout=30,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.server.wait_loads(t1, PAGES[1:])
                time.sleep(1.0)
                memory = pss_kib(proc.pid)
            return t - t0, memory, shown
        finally:
            stop(proc)


def main():
    rig = Rig()
    fake = FakeServer()
    fake.use_in(rig)
    server = StaticServer(fake.url)
    try:
        state = fake.control("GET", "/__test/state")
        c = state["classes"][CLASS]
        campus = next(x["name"] for x in state["site"]["campuses"] if x["id"] == c["campus"])
        binding = {"id": c["id"], "name": c["name"], "campus": c["campus"], "campusName": campus,
                   "cohort": c["cohort"], "num": c["num"], "code": c["code"], "ts": int(time.time() * 1000)}
        seed_homework(fake, c)
        server.binding = binding

        client = ClientSide(rig, binding)
        runners = {"client": lambda sc, all_pages=False: client.run(sc, "", all_pages)}
        for name, flags in (("chromium", []), ("chromium --disable-gpu", ["--disable-gpu"])):
            side = ChromiumSide(rig, server, flags)
            runners[name] = (lambda s: lambda sc, all_pages=False: s.run(sc, all_pages))(side)
        if os.environ.get("BENCH_VARIANTS") == "1":
            for name, flags in CLIENT_VARIANTS:
                runners["client " + name] = (
                    lambda f: lambda sc, all_pages=False: client.run(sc, f, all_pages))(flags)
        names = list(runners)

        # One warm-up of each, so all read their binaries from the page cache
        # and fill their machine-level caches.
        for run in runners.values():
            run(EVERYDAY)

        starts = {(sc, k): [] for sc, _ in SCENARIOS for k in names}
        for i in range(RUNS):
            for sc, _ in SCENARIOS:
                for name in (names if i % 2 == 0 else names[::-1]):
                    start, _, shown = runners[name](sc)
                    if (shown == binding["name"]) != (sc == EVERYDAY):
                        raise RuntimeError("%s, %s start: the board showed %r" % (name, sc, shown))
                    starts[(sc, name)].append(start)
        memory = {k: [] for k in names}
        for i in range(MEM_RUNS):
            for name in (names if i % 2 == 0 else names[::-1]):
                memory[name].append(runners[name](EVERYDAY, all_pages=True)[1])
    finally:
        server.server.shutdown()
        fake.close()
        rig.stop()

    med = {k: statistics.median(v) for k, v in starts.items()}
    mem = {k: statistics.median(v) for k, v in memory.items()}
    print("cold start to the end of %s's load event, median of %d (s):" % (PAGES[0], RUNS))
    for sc, what in SCENARIOS:
        print(" %s start (%s):" % (sc, what))
        for k in names:
            print("  %-34s %.3f   %s" % (k, med[(sc, k)], " ".join("%.3f" % x for x in starts[(sc, k)])))
    print("PSS of the process tree with the four pages loaded, %s start, median of %d (MiB):"
          % (EVERYDAY, MEM_RUNS))
    for k in names:
        print("  %-34s %.1f   %s" % (k, mem[k] / 1024, " ".join("%.1f" % (x / 1024) for x in memory[k])))
    for k in names:
        if k.startswith("client "):
            print("  ratio with %-23s start %.2f  PSS %.2f"
                  % (k[7:], med[(EVERYDAY, k)] / med[(EVERYDAY, "chromium")], mem[k] / mem["chromium"]))
    for sc, _ in SCENARIOS:
        print("%s start ratio (client / Chromium): %.2f; against Chromium without GPU: %.2f"
              % (sc, med[(sc, "client")] / med[(sc, "chromium")],
                 med[(sc, "client")] / med[(sc, "chromium --disable-gpu")]))
    print("PSS ratio against Chromium without GPU: %.2f" % (mem["client"] / mem["chromium --disable-gpu"]))
    print("PSS ratio (client / Chromium): %.2f" % (mem["client"] / mem["chromium"]))
    print("start ratio (client / Chromium): %.2f" % (med[(EVERYDAY, "client")] / med[(EVERYDAY, "chromium")]))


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


if __name__ == "__main__":
    main()
