"""What a board left showing all day costs: the client against Chromium
showing the same page in an app window, both running at the same time on one
rig, so that the machine's load falls on both alike. A third side runs with
them: Qt WebEngine alone (bench_bare_view: one view, the client's engine
switches and rendering path, nothing of the client), which shows what the
client adds to its engine and what the engine costs against Chromium.

- CPU: the CPU time of every thread of each side's whole process tree, read
  from /proc at the start and the end of a window of BENCH_IDLE_SECONDS (60)
  that begins BENCH_SETTLE seconds (30) after both pages have loaded; printed
  per process, per thread and in total, as a share of one core.
- Memory: the renderer's that shows the page (distinct physical pages, each
  once, from /proc/PID/pagemap, and of them the anonymous ones; the larger
  renderer where Chromium keeps a spare one besides) every minute for 10
  minutes, or 60 with BENCH_LONG=1 (BENCH_MINUTES for any other); printed at
  5, 10 (and 60) minutes with the growth after the first 5. The figure is the
  anonymous growth: the distinct pages fall and rise as the kernel drops
  shared code pages and reads them in again. BENCH_CASES=board or widget runs
  one case alone (two such runs side by side take an hour, not two).
- Page commands: once the CPU window is over, the board makes
  BENCH_ROUND_TRIPS (1000) page-command round trips, one every 10 ms, each
  timed in the page. The page's clock moves in 0.1 ms steps; a call starts
  at no particular point of a step, so each time is off by less than a step
  and right on average: the figure is the mean, to about 0.01 ms over a
  thousand calls; the median and 99th percentile keep the steps. Calls timed
  ten in a row would not do: each takes well under half as long as one
  alone. The bare view makes as many calls of an echo method over the
  engine's web channel, the floor under any page command.

The fake server's clock stands in a lesson of today, so both show the
running lesson with its countdown. The board is the bound class's board
(app/index.html) in the main window, 1240 x 840 on both sides; the widget
(once its page exists) the widget page in the widget window, as wide as the
screen and as high as its island, with the board hidden. The client runs as it always
does (its other windows loaded and hidden). The ratios come last. Run as
root."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (CLOCK_TICKS, EVERYDAY, ROOT, TIMEOUT, ChromiumSide, ClientSide, Setup,  # noqa: E402
                    anonymous_kib, memory_kib, renderer_pids, seed_lesson, side_env, stop, thread_times,
                    tree_pids, x_window_sizes)

EXE = os.path.abspath(sys.argv[1])
BARE = os.path.abspath(sys.argv[2])
SIDES = ("client", "bare", "chromium")
SETTLE = float(os.environ.get("BENCH_SETTLE", "30"))
WINDOW = float(os.environ.get("BENCH_IDLE_SECONDS", "60"))
MINUTES = int(os.environ.get("BENCH_MINUTES", "60" if os.environ.get("BENCH_LONG") == "1" else "10"))
ROUND_TRIPS = int(os.environ.get("BENCH_ROUND_TRIPS", "1000"))
# (what, page, client window label, size): what is left showing. The widget
# page is a placeholder until its script exists.
CASES = [("board", "app/index.html", "main", (1240, 840))]
if os.path.exists(os.path.join(ROOT, "web", "widget.js")):
    # The widget sizes itself as wide as the screen and as high as its island.
    CASES.append(("widget", "widget.html", "widget", (1920, 40)))
if os.environ.get("BENCH_CASES"):
    CASES = [c for c in CASES if c[0] in os.environ["BENCH_CASES"].split(",")]
TOP_THREADS = 8

# Run in every local page of the client once it has loaded (test builds):
# reports the load, keeps only the case's window shown and, in the board,
# times page-command round trips once the CPU window is over.
CLIENT_SCRIPT = """(function () {
  var T = window.__TESSLY__;
  if (!T) return;
  var mine = T.window.label === %(label)s;
  // Once the client has hidden the windows it keeps hidden after its start.
  setTimeout(function () {
    if (mine) T.window.show(); else if (T.window.label === 'main') T.window.hide();
  }, 2000);
  if (!mine) return;
  console.log('[bench] loaded ' + location.pathname);
  if (!%(round_trips)d) return;
  setTimeout(function () {
    var times = [];
    function one() {
      var t0 = performance.now();
      T.invoke('plugin:app|name', {}).then(function () {
        times.push(performance.now() - t0);
        if (times.length < %(round_trips)d) setTimeout(one, 10);
        else console.log('[bench] round trips ' + times.join(' '));
      });
    }
    one();
  }, %(delay_ms)d);
})();
"""


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def cpu_table(before, after, seconds):
    """Share of one core (%) per thread and per process between two readings."""
    threads = {k: (after[k] - before.get(k, 0)) * 100.0 / CLOCK_TICKS / seconds for k in after}
    processes = {}
    for (pid, pname, _, _), share in threads.items():
        processes[(pid, pname)] = processes.get((pid, pname), 0.0) + share
    return threads, processes


def print_cpu(name, threads, processes, renderers):
    print("  %s: %.2f %% of one core" % (name, sum(processes.values())))
    for (pid, pname), share in sorted(processes.items(), key=lambda x: -x[1]):
        if share > 0:
            print("    %6.2f %%  process %d %s%s" % (share, pid, pname, " (renders pages)" if pid in renderers else ""))
    for (pid, pname, tid, tname), share in sorted(threads.items(), key=lambda x: -x[1])[:TOP_THREADS]:
        if share > 0:
            print("    %6.2f %%  thread %s/%s (%d)" % (share, pname, tname, tid))


class PageReports:
    """A side's process and what its page prints after `tag`: its load and,
    on the board, its round trips."""

    def __init__(self, proc, tag):
        self.proc, self.tag = proc, tag + " "
        self.loaded = threading.Event()
        self.round_trips = None
        self.done = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            i = line.find(self.tag)
            if i < 0:
                continue
            said = line[i + len(self.tag):]
            if said.startswith("loaded"):
                self.loaded.set()
            elif said.startswith("round trips "):
                self.round_trips = [float(x) for x in said[len("round trips "):].split()]
                self.done.set()


class Client(PageReports):
    """The client; its pages print through the test build's console trace."""

    def __init__(self, side, label, round_trips, delay):
        script = CLIENT_SCRIPT % {"label": '"%s"' % label, "round_trips": round_trips,
                                  "delay_ms": int(delay * 1000)}
        super().__init__(side.launch(EVERYDAY, script), "[bench]")


class Bare(PageReports):
    """Qt WebEngine alone showing the page over http, as Chromium gets it,
    with the class binding stored before the page's own scripts run."""

    def __init__(self, setup, page, size, round_trips, delay):
        script = os.path.join(setup.rig.dir, "bare-%s.js" % os.path.basename(page))
        with open(script, "w") as f:
            f.write("localStorage.setItem('hwBindV2', %s);\n"
                    "addEventListener('load', function () { console.log('[bare] loaded'); });\n"
                    % json.dumps(json.dumps(setup.binding)))
        home = tempfile.mkdtemp(prefix="bare-home-", dir=setup.rig.dir)
        proc = subprocess.Popen([BARE, setup.server.url(page), str(size[0]), str(size[1]), script,
                                 str(round_trips), str(int(delay * 1000))],
                                env=side_env(setup.rig, home), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        super().__init__(proc, "[bare]")


def run_case(setup, client_side, chromium_side, case, minutes):
    what, page, label, size = case
    board = what == "board"
    client = Client(client_side, label, ROUND_TRIPS if board else 0, SETTLE + WINDOW + 2)
    bare = Bare(setup, page, size, ROUND_TRIPS if board else 0, SETTLE + WINDOW + 2)
    t0 = time.time()
    chromium = chromium_side.launch(chromium_side.profile(EVERYDAY), page, size)
    try:
        if not client.loaded.wait(TIMEOUT):
            raise RuntimeError("the client did not load %s" % page)
        if not bare.loaded.wait(TIMEOUT):
            raise RuntimeError("the bare view did not load %s" % page)
        # Both Chromium and the bare view load the page from the page server.
        deadline = time.monotonic() + TIMEOUT
        while sum(1 for t, p, _ in setup.server.loads if t >= t0 and p == "/" + page) < 2:
            if time.monotonic() > deadline:
                raise RuntimeError("Chromium did not load %s" % page)
            time.sleep(0.01)
        chromium_side.fit(chromium, size)
        loaded = time.monotonic()
        roots = {"client": client.proc.pid, "bare": bare.proc.pid, "chromium": chromium.pid}

        time.sleep(SETTLE)
        before = {k: thread_times(tree_pids(p)) for k, p in roots.items()}
        t1 = time.monotonic()
        time.sleep(WINDOW)
        after = {k: thread_times(tree_pids(p)) for k, p in roots.items()}
        seconds = time.monotonic() - t1
        cpu = {k: cpu_table(before[k], after[k], seconds) for k in roots}
        renderers = {k: renderer_pids(tree_pids(p)) for k, p in roots.items()}
        sizes = {k: x_window_sizes(setup.rig, tree_pids(p)) for k, p in roots.items()}

        round_trips = None
        if board:
            for side in (client, bare):
                if not side.done.wait(ROUND_TRIPS * 0.1 + TIMEOUT):
                    raise RuntimeError("the board did not report its round trips")
            round_trips = {"client": client.round_trips, "bare": bare.round_trips}

        # The renderer that shows the page: the larger one where Chromium
        # keeps a spare renderer besides.
        memory = {k: [] for k in roots}  # (minute, KiB, anonymous KiB)
        shown = {}
        for minute in range(1, minutes + 1):
            wait = loaded + 60 * minute - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            for k, p in roots.items():
                if k not in shown:
                    shown[k] = max(renderer_pids(tree_pids(p)), key=lambda r: memory_kib([r]))
                memory[k].append((minute, memory_kib([shown[k]]), anonymous_kib(shown[k])))
            # Progress for the long run (stderr; the figures come at the end).
            print("[%s] minute %d: %s" % (what, minute, "; ".join(
                "%s %.1f MiB" % (k, memory[k][-1][1] / 1024) for k in roots)), file=sys.stderr, flush=True)
        return cpu, renderers, sizes, round_trips, memory
    finally:
        stop(chromium)
        stop(bare.proc)
        stop(client.proc)


def main():
    setup = Setup()
    results = {}
    try:
        seed_lesson(setup.fake)
        client_side = ClientSide(setup, EXE)
        chromium_side = ChromiumSide(setup)
        for case in CASES:
            results[case[0]] = run_case(setup, client_side, chromium_side, case, MINUTES)
    finally:
        setup.close()

    ratios = []
    for what, _, _, _ in CASES:
        cpu, renderers, sizes, round_trips, memory = results[what]
        print("%s shown, idle: CPU of the whole process tree over %.0f s, %.0f s after loading:"
              % (what, WINDOW, SETTLE))
        print("  windows shown: %s" % "; ".join("%s %s" % (k, " ".join("%dx%d" % x for x in sizes[k]))
                                                for k in SIDES))
        for k in SIDES:
            print_cpu(k, cpu[k][0], cpu[k][1], renderers[k])
        total = {k: sum(cpu[k][1].values()) for k in cpu}
        ratios.append("%s idle CPU ratio (client / Chromium): %.2f  (%.2f %% / %.2f %%); client / bare Qt"
                      " WebEngine: %.2f; bare Qt WebEngine / Chromium: %.2f"
                      % (what, total["client"] / total["chromium"], total["client"], total["chromium"],
                         total["client"] / total["bare"], total["bare"] / total["chromium"]))
        if round_trips:
            rt = {k: (statistics.mean(v), statistics.median(v), percentile(v, 99), max(v))
                  for k, v in round_trips.items()}
            n = len(round_trips["client"])
            lines = ["page-command round trips while the %s is idle (%d, one every 10 ms): mean %.3f ms"
                     " (median %.1f ms, p99 %.1f ms, max %.1f ms: the page's clock moves in 0.1 ms steps)"
                     % ((what, n) + rt["client"]),
                     "  the bare engine's web channel echo at the same time: mean %.3f ms (median %.1f ms,"
                     " p99 %.1f ms, max %.1f ms)" % rt["bare"]]
            for line in lines:
                print(line)
            ratios.append("%s page-command round trip: mean %.3f ms, p99 %.1f ms (the bare engine's echo: %.3f ms,"
                          " %.1f ms)" % (what, rt["client"][0], rt["client"][2], rt["bare"][0], rt["bare"][2]))
        if memory["client"]:
            print("renderer memory by minute after loading, MiB: distinct physical pages / of them anonymous"
                  " (the renderer's own; the rest is mostly the engine's code, shared with the browser process"
                  " and read in and dropped again by the kernel):")
            for k in SIDES:
                print("  %-9s %s" % (k, " ".join("%d:%.1f/%.1f" % (m, kib / 1024, anon / 1024)
                                                 for m, kib, anon in memory[k])))
            for k in SIDES:
                at = {m: (kib, anon) for m, kib, anon in memory[k]}
                last = max(at)
                if 5 not in at or last == 5:
                    continue
                line = ("%s %s renderer anonymous memory: %s; growth from minute 5 to %d: %+.2f MiB"
                        " (all distinct pages %+.2f MiB)"
                        % (what, k, ", ".join("%.1f MiB at %d min" % (at[m][1] / 1024, m) for m in (5, 10, 60) if m in at),
                           last, (at[last][1] - at[5][1]) / 1024, (at[last][0] - at[5][0]) / 1024))
                print(line)
                if k == "client":
                    ratios.append(line)
    if not any(c[0] == "widget" for c in CASES) and not os.environ.get("BENCH_CASES"):
        print("(the widget page is still a placeholder: the board alone)")
    for line in ratios:
        print(line)


if __name__ == "__main__":
    main()
