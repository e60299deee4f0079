"""CPU share of the widget: the client's whole process tree with the bound
widget shown, against Chromium showing the same page (widget.html) in an app
window, in one run.

Both sides get the same conditions:
- the same page with the same school data from one fake school server, whose
  clock stands in a lesson of today, so that both show the clock, the running
  lesson with its countdown and the next lesson; the class is bound in local
  storage on both;
- a window as wide as the screen and as high as the island (the client's
  widget sizes itself so; Chromium gets that size);
- the client shows nothing else: its main window shows the blank page;
- each side starts on a fresh copy of its primed profile, settles for
  BENCH_SETTLE seconds after the page has loaded, then its process tree's CPU
  time (user and system, exited children included) is read over BENCH_SECONDS;
- BENCH_RUNS runs per side, taken in turns (the side that goes first
  alternates); the median of each.
Chromium also runs without GPU (the client draws in software without one).

BENCH_RUNS (3), BENCH_SECONDS (60), BENCH_SETTLE (10)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import common as bd  # noqa: E402  (the rig, the page server and the process helpers)

EXE = os.path.abspath(sys.argv[1])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SECONDS = float(os.environ.get("BENCH_SECONDS", "60"))
SETTLE = float(os.environ.get("BENCH_SETTLE", "10"))
PAGE = "widget.html"
CLASS = "e27-3"
WINDOW = (1920, 40)
TIMEOUT = 60
CLK_TCK = os.sysconf("SC_CLK_TCK")

# The client runs this in every local page once it has loaded (test builds).
CLIENT_REPORT = """(function () {
  if (location.pathname === '/%s') console.log('[bench] widget loaded');
})();
""" % PAGE


def cpu_seconds(root):
    """User and system time of a process tree, reaped children included."""
    total = 0
    for pid in bd.tree_pids(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += sum(int(x) for x in fields[11:15])
    return total / CLK_TCK


def day_requests(fake):
    return len(fake.control("GET", "/__test/log?path=/api/day"))


def measure(proc, fake):
    """CPU share over SECONDS; the page must have asked for the day record
    meanwhile (it does once a minute when bound)."""
    time.sleep(SETTLE)
    asked = day_requests(fake)
    c0, t0 = cpu_seconds(proc.pid), time.monotonic()
    time.sleep(SECONDS)
    c1, t1 = cpu_seconds(proc.pid), time.monotonic()
    if day_requests(fake) == asked:
        raise RuntimeError("the page asked the server nothing: not bound?")
    return 100.0 * (c1 - c0) / (t1 - t0)


def widget_mapped(env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^课表悬浮窗$"], env=env,
                         capture_output=True, text=True).stdout.split()
    return bool(out)


class ClientSide:
    def __init__(self, rig, fake, binding):
        self.rig, self.fake = rig, fake
        self.home = tempfile.mkdtemp(prefix="client-home-", dir=rig.dir)
        self.report = os.path.join(rig.dir, "report.js")
        with open(self.report, "w") as f:
            f.write(CLIENT_REPORT)
        prime = os.path.join(rig.dir, "prime.js")
        with open(prime, "w") as f:
            f.write(bd.CLIENT_PRIME % json.dumps(binding))
        self.template = tempfile.mkdtemp(prefix="client-profile-", dir=rig.dir)
        env = bd.side_env(rig, self.home, self.template)
        env.update({"TESSLY_TEST_EVAL": prime, "TESSLY_TEST_PAGES": "main=blank.html"})
        proc = subprocess.Popen([EXE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)
        try:
            for line in proc.stdout:
                if "[bench] primed" in line:
                    break
            time.sleep(0.5)
            bd.graceful_stop(proc)
        finally:
            bd.stop(proc)

    def run(self):
        data = bd.fresh_dir(self.rig, "client-", self.template)
        env = bd.side_env(self.rig, self.home, data)
        env.update({"TESSLY_TEST_EVAL": self.report, "TESSLY_TEST_PAGES": "main=blank.html"})
        proc = subprocess.Popen([EXE, "--widget"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        timer = threading.Timer(TIMEOUT, bd.stop, [proc])
        timer.start()
        try:
            for line in proc.stdout:
                if "[bench] widget loaded" in line:
                    break
            else:
                raise RuntimeError("the client did not load %s" % PAGE)
            timer.cancel()
            # Keep reading its output, so that it never blocks on a full pipe.
            threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
            time.sleep(1.0)
            if not widget_mapped(env):
                raise RuntimeError("the client did not show its widget")
            return measure(proc, self.fake)
        finally:
            timer.cancel()
            bd.stop(proc)


class ChromiumSide:
    def __init__(self, rig, fake, server, flags=()):
        self.rig, self.fake, self.server, self.flags = rig, fake, server, list(flags)
        self.home = tempfile.mkdtemp(prefix="chromium-home-", dir=rig.dir)
        self.template = tempfile.mkdtemp(prefix="chromium-profile-", dir=rig.dir)
        server.primed.clear()
        proc = subprocess.Popen(self.command(self.template, server.url("__prime")),
                                env=bd.side_env(rig, self.home), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if not server.primed.wait(TIMEOUT):
                raise RuntimeError("Chromium did not store the binding")
            time.sleep(2)  # local storage reaches the disk in batches
            bd.graceful_stop(proc)
        finally:
            bd.stop(proc)
        # No offer to translate the Chinese page: its bubble would sit on it.
        prefs_path = os.path.join(self.template, "Default", "Preferences")
        with open(prefs_path) as f:
            prefs = json.load(f)
        prefs.setdefault("translate", {})["enabled"] = False
        with open(prefs_path, "w") as f:
            json.dump(prefs, f)
        for name in ("SingletonLock", "SingletonSocket", "SingletonCookie"):
            try:
                os.unlink(os.path.join(self.template, name))
            except FileNotFoundError:
                pass

    def command(self, profile, url):
        cmd = ["chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
               "--disable-component-update", "--disable-background-networking", "--password-store=basic",
               "--window-position=0,0", "--window-size=%d,%d" % WINDOW] + self.flags
        # Chromium refuses to run as root with its sandbox; only then is it off,
        # and --test-type keeps the warning bar about it off the low window.
        if os.geteuid() == 0:
            cmd += ["--no-sandbox", "--test-type"]
        return cmd + ["--app=" + url]

    def run(self):
        profile = bd.fresh_dir(self.rig, "chromium-", self.template)
        t0 = time.time()
        proc = subprocess.Popen(self.command(profile, self.server.url(PAGE)), env=bd.side_env(self.rig, self.home),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            self.server.wait_loads(t0, [PAGE])
            return measure(proc, self.fake)
        finally:
            bd.stop(proc)


def main():
    rig = bd.Rig()
    fake = bd.FakeServer()
    fake.use_in(rig)
    server = bd.StaticServer(fake.url)
    try:
        state = fake.control("GET", "/__test/state")
        c = state["classes"][CLASS]
        campus = next(x["name"] for x in state["site"]["campuses"] if x["id"] == c["campus"])
        binding = {"id": c["id"], "name": c["name"], "campus": c["campus"], "campusName": campus,
                   "cohort": c["cohort"], "num": c["num"], "code": c["code"], "ts": int(time.time() * 1000)}
        bd.seed_lesson(fake)
        server.binding = binding
        runners = {"client": ClientSide(rig, fake, binding).run}
        for name, flags in (("chromium", []), ("chromium --disable-gpu", ["--disable-gpu"])):
            runners[name] = ChromiumSide(rig, fake, server, flags).run
        names = list(runners)
        shares = {k: [] for k in names}
        for i in range(RUNS):
            for name in (names if i % 2 == 0 else names[::-1]):
                shares[name].append(runners[name]())
    finally:
        server.server.shutdown()
        fake.close()
        rig.stop()

    med = {k: statistics.median(v) for k, v in shares.items()}
    print("CPU of the process tree with %s shown, %g s after %g s to settle, median of %d (%% of one core):"
          % (PAGE, SECONDS, SETTLE, RUNS))
    for k in names:
        print("  %-24s %6.2f   %s" % (k, med[k], " ".join("%.2f" % x for x in shares[k])))
    print("CPU ratio against Chromium without GPU: %.2f" % (med["client"] / med["chromium --disable-gpu"]))
    print("CPU ratio (client / Chromium): %.2f" % (med["client"] / med["chromium"]))


if __name__ == "__main__":
    main()
