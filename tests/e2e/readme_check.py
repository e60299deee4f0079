#!/usr/bin/env python3
"""The README's run command, tried as a new user would: a clean clone of this
repository's HEAD, `./scripts/run.sh` exactly as the README gives it (no
school server configured) on a private desktop, the demo class bound through
the first-run dialog with mouse and keyboard, the board with the demo
homework, the README's screenshot command, its edit password and back-office
pass phrase against the demo server, then Ctrl+C; then a second start, which
must neither configure nor build and take seconds, and Ctrl+C again.
Pictures of each step go to OUT (default: a new temporary folder). Not part
of ctest: it builds the release preset from scratch, which takes minutes.

    python3 tests/e2e/readme_check.py [OUT]
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from urllib.request import Request, urlopen
import json

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from harness import Rig  # noqa: E402

# Where the dialog's choices sit in the 1240 × 840 main window (centred rows).
CAMPUS_EAST = (573, 466)
COHORT_2027 = (619, 466)
CLASS_3 = (702, 466)


def readme_command():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        for line in f:
            if line.strip().startswith("./scripts/run.sh"):
                return line.split("#")[0].strip()
    raise SystemExit("README has no ./scripts/run.sh line")


def readme_text():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        return f.read()


def readme_value(pattern):
    m = re.search(pattern, re.sub(r"\s+", " ", readme_text()))
    if not m:
        raise SystemExit("README does not say: %s" % pattern)
    return m.group(1)


def post_json(url, body, headers=None):
    req = Request(url, data=json.dumps(body).encode(), method="POST",
                  headers={"Content-Type": "application/json", **(headers or {})})
    with urlopen(req) as r:
        return json.loads(r.read().decode())


def get_json(url, headers=None):
    with urlopen(Request(url, headers=headers or {})) as r:
        return json.loads(r.read().decode())


def stop_run(run):
    """Ctrl+C to the job; its exit code and the processes it left."""
    os.killpg(run.pid, signal.SIGINT)
    code = run.wait(30)
    # The engine's helper processes end just after the client: give them a moment.
    end = time.time() + 10
    while True:
        left = subprocess.run(["pgrep", "-g", str(run.pid)], capture_output=True, text=True).stdout.split()
        if not left or time.time() > end:
            return code, left
        time.sleep(0.2)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="tessly-readme-")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tessly-clone-")
    clone = os.path.join(work, "tessly")
    subprocess.run(["git", "clone", "--quiet", REPO, clone], check=True)
    rig = Rig()
    rig.env.pop("TESSLY_SERVER_BASE", None)
    log = open(os.path.join(out, "run.log"), "w")
    # A session of its own: Ctrl+C below reaches the whole job, as in a terminal.
    run = subprocess.Popen(["sh", "-c", readme_command()], cwd=clone, env=rig.env, stdout=log,
                           stderr=subprocess.STDOUT, start_new_session=True)
    shots = []

    def shot(name):
        path = os.path.join(out, name + ".png")
        subprocess.run(["python3", os.path.join(REPO, "tools", "xshot.py"), str(win), path],
                       env=rig.env, check=True)
        shots.append(path)

    def click(xy):
        rig.x("xdotool", "mousemove", "--window", str(win), str(xy[0]), str(xy[1]), "click", "1")
        time.sleep(1.5)

    try:
        base = None
        end = time.time() + 1800  # setup and a release build from scratch
        while time.time() < end and base is None:
            with open(os.path.join(out, "run.log"), encoding="utf-8", errors="replace") as f:
                m = re.search(r"demo school server on (http://\S+)", f.read())
            base = m.group(1) if m else None
            if run.poll() is not None:
                raise SystemExit("run.sh ended early; see run.log")
            time.sleep(0.5)
        win = rig.wait_window("Tessly", timeout=1800)
        time.sleep(4)
        shot("1-first-run")
        click(CAMPUS_EAST)
        click(COHORT_2027)
        click(CLASS_3)
        rig.x("xdotool", "type", "--delay", "60", "246810")
        rig.x("xdotool", "key", "Return")
        time.sleep(1.5)
        shot("2-bound")
        rig.x("xdotool", "key", "Return")  # 进入班级 has the focus
        time.sleep(4)
        shot("3-board")
        with urlopen(base + "/__test/log?path=/api/bind/verify") as r:
            verified = json.loads(r.read().decode())
        with urlopen(base + "/__test/log?path=/api/day") as r:
            days = json.loads(r.read().decode())
        ok = any((v.get("body") or {}).get("code") == "246810" for v in verified) and \
            any((d.get("query") or {}).get("class") == "e27-3" for d in days)
        # The README's picture of the whole private display.
        m = re.search(r"`(tools/xshot\.py root \S+)`", readme_text())
        screen = os.path.join(out, "4-screen.png")
        subprocess.run(m.group(1).replace(m.group(1).split()[-1], screen).split(), cwd=clone, env=rig.env, check=True)
        shots.append(screen)
        # The README's edit password and pass phrase open the demo's editors and back office.
        password = readme_value(r"demo class's edit password, `([^`]+)`")
        phrase = readme_value(r"back office, whose pass phrase is `([^`]+)`")
        edit_ok = post_json(base + "/api/edit/verify", {"class": "e27-3", "pass": password}).get("ok") is True
        manage_ok = get_json(base + "/api/manage/summary", {"X-HW-Admin": phrase}).get("ok") is True
        code, left = stop_run(run)

        # The second start: the same port, nothing to configure or build.
        log2 = open(os.path.join(out, "run2.log"), "w")
        t0 = time.time()
        run = subprocess.Popen(["sh", "-c", readme_command()], cwd=clone, env=rig.env, stdout=log2,
                               stderr=subprocess.STDOUT, start_new_session=True)
        win = rig.wait_window("Tessly", timeout=300)
        second = time.time() - t0
        time.sleep(4)
        shot("5-second-start")
        log2.close()
        with open(os.path.join(out, "run2.log"), encoding="utf-8", errors="replace") as f:
            text = f.read()
        quiet = "ninja: no work to do." in text and base in text
        code2, left2 = stop_run(run)
        print("pictures:", *shots, sep="\n  ")
        print("bound and asked for the demo class's day:", ok)
        print("README's edit password %r accepted: %s; pass phrase %r accepted: %s"
              % (password, edit_ok, phrase, manage_ok))
        print("run.sh after Ctrl+C: exit %s, processes left: %s" % (code, left or "none"))
        print("second start: window after %.1f s, same server and nothing built: %s" % (second, quiet))
        print("second run.sh after Ctrl+C: exit %s, processes left: %s" % (code2, left2 or "none"))
        return 0 if ok and edit_ok and manage_ok and quiet and not left and not left2 else 1
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
        log.close()
        rig.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
