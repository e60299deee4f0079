#!/usr/bin/env python3
"""Screenshots of the homework editor in the real client (the test build) on
a private rig desktop, against the fake server with a class's day seeded:
the entry list, the entry builder and the signature sheet, at the main
window's 1240 x 840 and at a 390 px phone width (the editor in a 390 x 840
frame of the narrow fixture, so the page lays itself out for that width).

    tools/shoot-editor.py            → docs/editor-{list,builder,sign}.png
                                       docs/editor-{list,builder,sign}-phone.png
TESSLY_EXE names the client (default build/test/qvl-desktop)."""

import datetime
import json
import os
import sys
import time
from urllib.parse import quote

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("TESSLY_EXE", os.path.join(REPO, "build", "test", "qvl-desktop"))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools"))
from harness import Client, FakeServer, Rig  # noqa: E402
import xshot  # noqa: E402

SHOTS = ["list", "builder", "sign"]


def seed(server, iso):
    at = iso + "T07:%02d:00+08:00"
    entry = lambda k, x, r="", t="", s=None, m=5: {"k": k, "t": t, "x": x, "r": r, "s": s, "at": at % m}
    subj = lambda actor, role, m, entries: {"updatedAt": at % m, "actor": actor, "actorRole": role, "entries": entries}
    server.seed({
        "site": {"calendar": {"holidays": [], "schoolDays": [iso]}},
        "classes": {"e27-3": {
            "reps": [
                {"id": 1, "role": "语文课代表", "name": "林晓", "active": True, "uses": 12},
                {"id": 2, "role": "数学课代表", "name": "李华", "active": True, "uses": 9},
                {"id": 3, "role": "英语老师", "name": "张敏", "active": True, "uses": 4},
                {"id": 4, "role": "班长", "name": "王浩然", "active": True, "uses": 2},
            ],
            "days": {iso: {"order": [], "subjects": {
                "语文": subj("林晓", "语文课代表", 5, [
                    entry("练习册", "练习册 第3课 第1、2课时", s={"lesson": ["3"], "period": ["1", "2"]}),
                    entry("背诵", "背诵 第2课 全文", r="明早抽背", s={"lesson": ["2"], "para": ["全文"]}),
                    entry("", "《我的老师》不少于 600 字", t="作文", r="周五交"),
                ]),
                "数学": subj("李华", "数学课代表", 12, [
                    entry("导学案", "导学案 P12 第2课时", s={"pg": ["12"], "gp": ["2"]}, m=12),
                    entry("改错", "改错 · 第三章测验", m=12),
                ]),
                "英语": subj("张敏", "英语老师", 20, [entry("听读", "听读 15 分钟 · Unit 3 课文", m=20)]),
            }}},
        }},
    })
    state = server.control("GET", "/__test/state")["classes"]["e27-3"]
    return {"id": "e27-3", "name": state["name"], "campus": "east", "campusName": "东校区",
            "cohort": 2027, "num": 3, "code": state["code"], "ts": int(time.time() * 1000)}


def shoot(frame, suffix):
    rig = Rig()
    server = FakeServer()
    client = None
    try:
        server.use_in(rig)
        binding = seed(server, datetime.date.today().isoformat())
        to = "_test/narrow.html?src=app%2Fadmin.html" if frame else "app/admin.html"
        pages = "main=_test/open.html?to=%s&bind=%s" % (quote(to, safe=""), quote(json.dumps(binding), safe=""))
        client = Client(rig, (), pages=pages, probe=os.path.join(REPO, "tools", "shoot-editor.js"))
        wid = rig.wait_window("Tessly", timeout=30)
        os.environ["DISPLAY"] = rig.env["DISPLAY"]
        for name in SHOTS:
            client.wait_stdout("[probe] 现场 = shot " + name, 60)
            out = os.path.join(REPO, "docs", "editor-%s%s.png" % (name, suffix))
            w, h, data = xshot.grab(wid, (0, 0) + frame if frame else None)
            with open(out, "wb") as f:
                f.write(xshot.png(w, h, data))
            print("wrote " + os.path.relpath(out, REPO))
        client.wait_stdout("[probe] 现场 = shot done", 30)
    finally:
        if client:
            client.kill()
        server.close()
        rig.stop()


def main():
    shoot(None, "")
    shoot((390, 840), "-phone")


if __name__ == "__main__":
    main()
