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

Memory: the distinct physical pages of the whole process tree (each page
once, from /proc/PID/pagemap; root only) with the four windows shown on both
sides at the client's window sizes.

BENCH_RUNS (7): starts per side and scenario; BENCH_MEM_RUNS (3): memory
runs per side; BENCH_VARIANTS=1: the client also with extra engine switches."""

import json
import os
import statistics
import sys
import threading
import time
from urllib.parse import unquote

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (CLASS_PLACEHOLDER, CLASS_WAIT_MS, EVERYDAY, TIMEOUT, ChromiumSide, ClientSide,  # noqa: E402
                    Setup, memory_kib, stop, tree_pids, x_window_sizes, x_windows)

EXE = os.path.abspath(sys.argv[1])
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
MEM_RUNS = int(os.environ.get("BENCH_MEM_RUNS", "3"))
# The client's four windows: page and size (its own window sizes; the widget
# sizes itself as wide as the screen and as high as its island).
WINDOWS = [("app/index.html", (1240, 840)), ("widget.html", (1920, 40)), ("settings.html", (900, 640)),
           ("blank.html", (1240, 840))]
PAGES = [p for p, _ in WINDOWS]
SCENARIOS = [(EVERYDAY, "profile with the class binding"), ("first", "empty profile, binding dialog")]
SETTLE = 5.0  # seconds the engines get to settle before memory is measured
# Extra Chromium switches for the client's web engine, tried when
# BENCH_VARIANTS=1 (the client itself always adds --process-per-site).
CLIENT_VARIANTS = [
    ("renderer-process-limit=1", "--renderer-process-limit=1"),
    ("no-zygote", "--no-zygote"),
]

# The client runs this in every local page once it has loaded (test builds).
CLIENT_REPORT = """(function () {
  var t0 = Date.now();
  function report() {
    var n = performance.getEntriesByType('navigation')[0];
    var c = document.getElementById('clazz');
    if (!n || !n.loadEventEnd || (c && c.textContent === %(placeholder)s && Date.now() - t0 < %(wait)d)) {
      setTimeout(report, 5);
      return;
    }
    console.log('[bench] loaded ' + location.pathname + ' ' + (performance.timeOrigin + n.loadEventEnd) +
                ' ' + encodeURIComponent(c ? c.textContent : ''));
  }
  report();
  // For the memory runs every window is shown, as Chromium shows its four,
  // once the client has hidden the ones it keeps hidden after its start.
  if (%(show)s && window.__TESSLY__) setTimeout(function () { window.__TESSLY__.window.show(); }, 2000);
})();
"""


def run_client(client, scenario, flags="", all_pages=False):
    """Seconds from launch to the end of the board's load event, memory (KiB)
    with all four windows shown (if asked), the class the board showed and the
    sizes of the windows measured."""
    t0 = time.time()
    proc = client.launch(scenario, CLIENT_REPORT % {"show": "true" if all_pages else "false", "wait": CLASS_WAIT_MS,
                                                    "placeholder": json.dumps(CLASS_PLACEHOLDER)}, flags)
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
        memory, sizes = None, None
        if all_pages:
            time.sleep(SETTLE)
            pids = tree_pids(proc.pid)
            memory, sizes = memory_kib(pids), x_window_sizes(client.rig, pids)
        return loaded[PAGES[0]][0] - t0, memory, loaded[PAGES[0]][1], sizes
    finally:
        timer.cancel()
        stop(proc)


def run_chromium(side, scenario, all_pages=False):
    profile = side.profile(scenario)
    t0 = time.time()
    proc = side.launch(profile, PAGES[0], WINDOWS[0][1])
    try:
        t, shown = side.server.wait_loads(t0, [PAGES[0]])[PAGES[0]]
        memory, sizes = None, None
        if all_pages:
            t1 = time.time()
            for page, size in WINDOWS[1:]:
                before = x_windows(side.rig, tree_pids(proc.pid))
                side.open_more(profile, page, size)
                side.server.wait_loads(time.time() - 1, [page])
                side.fit(proc, size, before)
            side.server.wait_loads(t1, PAGES[1:])
            time.sleep(SETTLE)
            pids = tree_pids(proc.pid)
            memory, sizes = memory_kib(pids), x_window_sizes(side.rig, pids)
        return t - t0, memory, shown, sizes
    finally:
        stop(proc)


def main():
    setup = Setup()
    try:
        binding = setup.binding
        client = ClientSide(setup, EXE)
        runners = {"client": lambda sc, all_pages=False: run_client(client, sc, "", all_pages)}
        for name, flags in (("chromium", []), ("chromium --disable-gpu", ["--disable-gpu"])):
            side = ChromiumSide(setup, flags)
            runners[name] = (lambda s: lambda sc, all_pages=False: run_chromium(s, sc, all_pages))(side)
        if os.environ.get("BENCH_VARIANTS") == "1":
            for name, flags in CLIENT_VARIANTS:
                runners["client " + name] = (
                    lambda f: lambda sc, all_pages=False: run_client(client, sc, f, all_pages))(flags)
        names = list(runners)

        # One warm-up of each, so all read their binaries from the page cache
        # and fill their machine-level caches.
        for run in runners.values():
            run(EVERYDAY)

        starts = {(sc, k): [] for sc, _ in SCENARIOS for k in names}
        for i in range(RUNS):
            for sc, _ in SCENARIOS:
                for name in (names if i % 2 == 0 else names[::-1]):
                    start, _, shown, _ = runners[name](sc)
                    if (shown == binding["name"]) != (sc == EVERYDAY):
                        raise RuntimeError("%s, %s start: the board showed %r" % (name, sc, shown))
                    starts[(sc, name)].append(start)
        memory = {k: [] for k in names}
        sizes = {}
        for i in range(MEM_RUNS):
            for name in (names if i % 2 == 0 else names[::-1]):
                _, kib, _, sizes[name] = runners[name](EVERYDAY, all_pages=True)
                memory[name].append(kib)
    finally:
        setup.close()

    med = {k: statistics.median(v) for k, v in starts.items()}
    mem = {k: statistics.median(v) for k, v in memory.items()}
    print("cold start to the end of %s's load event, median of %d (s):" % (PAGES[0], RUNS))
    for sc, what in SCENARIOS:
        print(" %s start (%s):" % (sc, what))
        for k in names:
            print("  %-34s %.3f   %s" % (k, med[(sc, k)], " ".join("%.3f" % x for x in starts[(sc, k)])))
    print("memory of the process tree (distinct physical pages) with the four windows shown, %s start,"
          " median of %d (MiB):" % (EVERYDAY, MEM_RUNS))
    for k in names:
        print("  %-34s %.1f   %s" % (k, mem[k] / 1024, " ".join("%.1f" % (x / 1024) for x in memory[k])))
    print("windows shown (width x height, as X has them):")
    for k in names:
        print("  %-34s %s" % (k, "  ".join("%dx%d" % s for s in sizes[k])))
    for k in names:
        if k.startswith("client "):
            print("  ratio with %-23s start %.2f  memory %.2f"
                  % (k[7:], med[(EVERYDAY, k)] / med[(EVERYDAY, "chromium")], mem[k] / mem["chromium"]))
    for sc, _ in SCENARIOS:
        print("%s start ratio (client / Chromium): %.2f; against Chromium without GPU: %.2f"
              % (sc, med[(sc, "client")] / med[(sc, "chromium")],
                 med[(sc, "client")] / med[(sc, "chromium --disable-gpu")]))
    print("memory ratio against Chromium without GPU: %.2f" % (mem["client"] / mem["chromium --disable-gpu"]))
    print("memory ratio (client / Chromium): %.2f" % (mem["client"] / mem["chromium"]))
    print("start ratio (client / Chromium): %.2f" % (med[(EVERYDAY, "client")] / med[(EVERYDAY, "chromium")]))


if __name__ == "__main__":
    main()
