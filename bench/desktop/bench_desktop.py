"""Cold start to the board page and memory with the four windows loaded: the
client against Chromium app windows of the same pages, in one run.

The client is the test build (a release build that prints one line per page
load); Chromium shows the pages from a local static server that reports each
page's load event. Each start uses a fresh profile."""

import http.server
import os
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Rig  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
PAGES = ["app/index.html", "widget.html", "settings.html", "blank.html"]
# Extra Chromium switches for the client's web engine, tried one set at a time
# (the client itself always adds --process-per-site).
CLIENT_VARIANTS = [
    ("default", ""),
    ("renderer-process-limit=1", "--renderer-process-limit=1"),
    ("single-renderer+no-zygote", "--renderer-process-limit=1 --no-zygote"),
    ("disable-gpu", "--disable-gpu"),
]


class StaticServer:
    """web/ over http, with a load beacon appended to every HTML page and the
    boot page for unknown paths, as the local origin answers."""

    def __init__(self):
        self.loads = []
        outer = self
        web = os.path.join(ROOT, "web")
        beacon = (b"<script>addEventListener('load',function(){"
                  b"fetch('/__loaded?'+encodeURIComponent(location.pathname))});</script>")

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=web, **kw)

            def do_GET(self):
                if self.path.startswith("/__loaded?"):
                    from urllib.parse import unquote
                    outer.loads.append((time.monotonic(), unquote(self.path.split("?", 1)[1])))
                    self.send_response(204)
                    self.end_headers()
                    return
                path = self.translate_path(self.path)
                if not os.path.exists(path):
                    # Like the local origin: an unknown page is the boot page.
                    path = os.path.join(web, "index.html")
                if path.endswith(".html") and os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read() + beacon
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                super().do_GET()

            def log_message(self, *a):
                pass

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, page):
        return "http://127.0.0.1:%d/%s" % (self.port, page)

    def wait_loads(self, since, paths, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            seen = {p for t, p in self.loads if t >= since}
            if all("/" + p in seen for p in paths):
                return max(t for t, p in self.loads if t >= since and p[1:] in paths)
            time.sleep(0.01)
        raise RuntimeError("Chromium did not load %s" % paths)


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


def fresh_env(rig):
    env = dict(rig.env)
    home = tempfile.mkdtemp(prefix="home-", dir=rig.dir)
    run = tempfile.mkdtemp(prefix="run-", dir=rig.dir)
    os.chmod(run, 0o700)
    env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/.config",
                "XDG_DATA_HOME": home + "/.local/share", "XDG_CACHE_HOME": home + "/.cache",
                "XDG_RUNTIME_DIR": run})
    return env


def stop(proc):
    subprocess.run(["pkill", "-KILL", "-s", str(proc.pid)], check=False)
    proc.wait(10)


def client_run(rig, flags, all_pages):
    """Seconds from launch to the main page's load (and to all four), and PSS."""
    env = fresh_env(rig)
    if flags:
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = (env.get("QTWEBENGINE_CHROMIUM_FLAGS", "") + " " + flags).strip()
    t0 = time.monotonic()
    proc = subprocess.Popen([EXE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, start_new_session=True)
    loaded, main_at = set(), None
    try:
        for line in proc.stdout:
            if line.startswith("[trace] load ") and " ok " in line:
                label = line.split()[2]
                loaded.add(label)
                if label == "main" and main_at is None:
                    main_at = time.monotonic() - t0
                    if not all_pages:
                        break
                if len(loaded) == 4:
                    break
        time.sleep(1.0)  # let the engine settle before measuring memory
        memory = pss_kib(proc.pid) if all_pages else None
        return main_at, memory
    finally:
        stop(proc)


def chromium_run(rig, server, all_pages):
    env = fresh_env(rig)
    profile = tempfile.mkdtemp(prefix="chromium-", dir=rig.dir)
    base = ["chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
            "--disable-component-update", "--disable-background-networking", "--password-store=basic"]
    # Chromium refuses to run as root with its sandbox; only then is it off.
    if os.geteuid() == 0:
        base.append("--no-sandbox")
    t0 = time.monotonic()
    proc = subprocess.Popen(base + ["--app=" + server.url(PAGES[0])], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        main_at = server.wait_loads(t0, [PAGES[0]]) - t0
        memory = None
        if all_pages:
            t1 = time.monotonic()
            for page in PAGES[1:]:
                # Hands the address to the running browser and exits.
                subprocess.run(base + ["--app=" + server.url(page)], env=env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server.wait_loads(t1, PAGES[1:])
            time.sleep(1.0)
            memory = pss_kib(proc.pid)
        return main_at, memory
    finally:
        stop(proc)


def main():
    rig = Rig()
    server = StaticServer()
    try:
        # One warm-up of each, so both read their binaries from the page cache.
        client_run(rig, "", False)
        chromium_run(rig, server, False)

        starts = {"chromium": []}
        for name, _ in CLIENT_VARIANTS:
            starts[name] = []
        for _ in range(RUNS):
            starts["chromium"].append(chromium_run(rig, server, False)[0])
            for name, flags in CLIENT_VARIANTS:
                starts[name].append(client_run(rig, flags, False)[0])
        memory = {"chromium": chromium_run(rig, server, True)[1]}
        for name, flags in CLIENT_VARIANTS:
            memory[name] = client_run(rig, flags, True)[1]
    finally:
        server.server.shutdown()
        rig.stop()

    med = {k: statistics.median(v) for k, v in starts.items()}
    print("cold start to %s loaded, median of %d (s):" % (PAGES[0], RUNS))
    for k, v in med.items():
        print("  %-26s %.3f   %s" % (k, v, " ".join("%.3f" % x for x in starts[k])))
    print("PSS of the process tree with the four pages loaded (MiB):")
    for k, v in memory.items():
        print("  %-26s %.1f" % (k, v / 1024))
    for name, _ in CLIENT_VARIANTS[1:]:
        print("  ratio with %-15s start %.2f  PSS %.2f" % (name, med[name] / med["chromium"],
                                                           memory[name] / memory["chromium"]))
    print("PSS ratio (client / Chromium): %.2f" % (memory["default"] / memory["chromium"]))
    print("start ratio (client / Chromium): %.2f" % (med["default"] / med["chromium"]))


if __name__ == "__main__":
    main()
