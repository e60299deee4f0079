// The back office's pure rules: chart geometry, figures, the pager, the
// new-class number, calendar grouping, the sync plan and the log lines.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";

const M = loadPageScript("web/app/assets/manage.js");

const days = (from, entries) => entries.map((e, i) => {
  const d = new Date(Date.UTC(2026, 4, from + i));
  return { date: d.toISOString().slice(0, 10), entries: e, classes: e ? 2 : 0 };
});

test("14-day chart: scale, bar heights, the zero-day bar, labels, today and footer", () => {
  // Plot: 716 × 158 inside 760 × 200 (left 34, right 10, top 14, bottom 28).
  const series = days(1, [0, 10, 40, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 20]);
  const g = M.seriesGeometry(series, "2026-05-14");
  assert.equal(g.n, 40);
  assert.deepEqual(g.grid, [{ y: 172, label: "0" }, { y: 14, label: "40" }]);
  assert.equal(g.labelX, 26);
  const slot = 716 / 14;
  const cases = [
    // [day index, height, radius]
    [0, 2, 1], // no entries: a flat bar
    [1, 39.5, 3],
    [2, 158, 3], // the largest day fills the plot
    [4, 3.95, 3],
    [13, 79, 3],
  ];
  for (const [i, h, r] of cases) {
    const b = g.bars[i];
    assert.equal(b.h, h, `day ${i}`);
    assert.equal(b.y, Math.round((172 - h) * 100) / 100, `day ${i} y`);
    assert.equal(b.r, r, `day ${i} radius`);
    assert.equal(b.x, Math.round((34 + i * slot + slot * 0.26) * 100) / 100);
    assert.equal(b.w, Math.round(slot * 0.48 * 100) / 100);
  }
  assert.deepEqual(g.bars.map((b) => b.on), [...new Array(13).fill(false), true]);
  assert.equal(g.bars[1].title, "5/2 · 10 条作业 · 2 个班");
  assert.deepEqual(g.labels.map((l) => l.text), ["5/1", "5/4", "5/7", "5/10", "5/13", "5/14"]);
  assert.equal(g.footer, "14 天共 71 条 · 日均 5.1 条");

  // A tiny day still shows 3 high; the scale is at least 1.
  const small = M.seriesGeometry(days(1, [1, 100]), "");
  assert.equal(small.bars[0].h, 3);
  assert.equal(M.seriesGeometry(days(1, [0.4]), "").n, 1);
  for (const empty of [[], days(1, [0, 0, 0]), undefined, "x"]) assert.equal(M.seriesGeometry(empty, ""), null);
  // Counts that are not numbers count as 0.
  assert.equal(M.seriesGeometry([{ date: "2026-05-01", entries: "x" }, { date: "2026-05-02", entries: null }], ""), null);
});

test("hours chart: hours 6 to 23, the earliest peak, minimum heights", () => {
  const hours = new Array(24).fill(0);
  hours[3] = 50; // before 6: not drawn and no peak
  hours[9] = 8;
  hours[17] = 8;
  hours[12] = 4;
  hours[20] = 0.1;
  const g = M.hoursGeometry(hours);
  assert.equal(g.peak, 9);
  assert.equal(g.bars.length, 18);
  assert.deepEqual(g.bars.map((b) => b.hour), [6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23]);
  const at = (h) => g.bars[h - 6];
  assert.deepEqual([at(9).height, at(9).on], ["100%", true]);
  assert.deepEqual([at(17).height, at(17).on], ["100%", false]);
  assert.equal(at(12).height, "50%");
  assert.equal(at(20).height, "3%");
  assert.equal(at(6).height, "2px");
  assert.equal(at(17).title, "17:00—18:00 · 8 条");
  assert.equal(g.footer, "高峰时段 9:00—10:00");
  const early = new Array(24).fill(0);
  early[2] = 9;
  for (const none of [early, [], undefined]) assert.equal(M.hoursGeometry(none), null);
});

test("horizontal bars: at least 2 %, the largest value at least 1", () => {
  const cases = [
    [50, 100, 50],
    [100, 100, 100],
    [1, 1000, 2],
    [0, 10, 2],
    [0.5, 0, 50],
    ["x", 10, 2],
  ];
  for (const [v, largest, want] of cases) assert.equal(M.barWidth(v, largest), want, `${v}/${largest}`);
});

test("figures, usage and the silent footer; a total that is not a number counts as 0", () => {
  const s = {
    total: 40, byCampus: { east: 25, west: 15 }, todayActive: 10, entriesToday: 31, active7: 36, silent7: 4,
    silentList: ["A", "B"], entries30: 900, entriesTotal: 5000, subjectsTotal: 9, withTimetable: 30, bound: 33, acts7: 120, actors7: 17,
  };
  assert.deepEqual(M.figureCards(s).map((f) => [f.label, f.value, f.note]), [
    ["班级总数", 40, "东校 25 · 西校 15"],
    ["今日已布置", 10, "覆盖率 25% · 31 条作业"],
    ["近 7 天活跃班级", 36, "还有 4 个班没用过"],
    ["近 30 天作业条目", 900, "累计 5000 条 · 覆盖 9 个科目"],
    ["已上传课程表", 30, "已绑定大屏 33 个班"],
    ["近 7 天操作", 120, "署名 17 人 · 全部留痕"],
  ]);
  assert.deepEqual(M.usageRows(s).map((r) => [r.value, r.total, r.pct, r.note]), [
    [36, 40, 90, "近 7 天未布置 4 个班"],
    [33, 40, 83, "绑定后大屏才会显示该班作业"],
    [30, 40, 75, "未上传的班级大屏显示“待上传”"],
  ]);
  assert.equal(M.silentFooter(s), "近 7 天未布置：A、B 等 4 个班");
  assert.equal(M.silentFooter({ ...s, silent7: 2 }), "近 7 天未布置：A、B");
  assert.equal(M.silentFooter({ ...s, silent7: 0 }), "");
  assert.equal(M.silentFooter({ ...s, silentList: [] }), "");
  assert.equal(M.figureCards({ ...s, silent7: 0 })[2].note, "全部班级都在用");

  for (const total of [undefined, null, "many", NaN, {}, 0]) {
    const cards = M.figureCards({ ...s, total });
    assert.equal(cards[0].value, 0, String(total));
    assert.equal(cards[1].note, "覆盖率 0% · 31 条作业");
    assert.deepEqual(M.usageRows({ ...s, total }).map((r) => [r.total, r.pct]), [[0, 0], [0, 0], [0, 0]]);
  }
  assert.deepEqual(M.figureCards({}).map((f) => f.value), [0, 0, 0, 0, 0, 0]);
  assert.equal(M.figureCards({ total: "12" })[0].value, 12);
});

test("recent lines: the time slice, missing actor and detail, failures", () => {
  const cases = [
    [{ at: "2026-05-11T08:22:17", actor: "李华", detail: "数学", status: 200 }, { time: "05-11 08:22", actor: "李华", what: "数学", cls: "", fail: "" }],
    [{ at: "2026-05-11T08:22", action: "bind.fail", status: 403, class: "高二（3）班" }, { time: "05-11 08:22", actor: "—", what: "绑定失败", cls: "高二（3）班", fail: "失败 403" }],
    [{ at: "昨天", action: "x.y", status: "500" }, { time: "昨天", actor: "—", what: "x.y", cls: "", fail: "失败 500" }],
    [{}, { time: "", actor: "—", what: "", cls: "", fail: "" }],
  ];
  for (const [item, want] of cases) assert.deepEqual(M.recentLine(item), want);
  assert.equal(M.midStamp("2026-05-11T08:22:17.123Z", 19), "05-11 08:22:17");
});

test("pager: first, last and two either side of the current page", () => {
  const cases = [
    [6, 12, [1, "…", 4, 5, 6, 7, 8, "…", 12]],
    [1, 12, [1, 2, 3, "…", 12]],
    [4, 12, [1, 2, 3, 4, 5, 6, "…", 12]],
    [12, 12, [1, "…", 10, 11, 12]],
    [1, 2, [1, 2]],
    [3, 5, [1, 2, 3, 4, 5]],
    [1, 1, []],
    [1, 0, []],
  ];
  for (const [page, pages, want] of cases) assert.deepEqual(M.pagerItems(page, pages), want, `${page}/${pages}`);
  assert.deepEqual([M.clampPage(0, 12), M.clampPage(13, 12), M.clampPage(5, 12), M.clampPage(3, 0)], [1, 12, 5, 1]);
  assert.deepEqual([20, 50, 100, 30, "x", undefined].map(M.pageSizeOf), [20, 50, 100, 20, 20, 20]);
});

test("a new class number is a whole number 1..60", () => {
  const cases = [["1", 1], [" 60 ", 60], ["07", 7], ["0", null], ["61", null], ["12abc", null], ["1.5", null], ["-3", null], ["", null], ["１２", null], ["1e1", null]];
  for (const [text, want] of cases) assert.equal(M.classNumber(text), want, JSON.stringify(text));
});

test("calendar groups: consecutive days of one kind and name, counted on the calendar", () => {
  const e = (date, name, off = true, source = "国务院办公厅") => ({ date, name, off, source });
  const groups = (entries) => M.groupCalendar(entries).map((g) => [g.name, g.off, g.first, g.last, g.days]);
  assert.deepEqual(groups([e("2026-10-01", "国庆节"), e("2026-10-02", "国庆节"), e("2026-10-03", "国庆节")]),
    [["国庆节", true, "2026-10-01", "2026-10-03", 3]]);
  // A make-up day between holiday days splits them, and so do a gap and a new name.
  assert.deepEqual(groups([e("2026-10-01", "A"), e("2026-10-02", "A", false), e("2026-10-03", "A"), e("2026-10-05", "A"), e("2026-10-06", "B")]), [
    ["A", true, "2026-10-01", "2026-10-01", 1], ["A", false, "2026-10-02", "2026-10-02", 1], ["A", true, "2026-10-03", "2026-10-03", 1],
    ["A", true, "2026-10-05", "2026-10-05", 1], ["B", true, "2026-10-06", "2026-10-06", 1],
  ]);
  // Month and year ends, and a daylight-saving change in the device's zone.
  const tz = process.env.TZ;
  try {
    for (const zone of ["America/New_York", "Asia/Shanghai", "Pacific/Auckland"]) {
      process.env.TZ = zone;
      assert.deepEqual(groups([e("2026-12-31", "X"), e("2027-01-01", "X")]), [["X", true, "2026-12-31", "2027-01-01", 2]], zone);
      assert.deepEqual(groups([e("2026-03-07", "Y"), e("2026-03-08", "Y"), e("2026-03-09", "Y")]), [["Y", true, "2026-03-07", "2026-03-09", 3]], zone);
      assert.deepEqual(groups([e("2026-04-04", "Z"), e("2026-04-05", "Z"), e("2026-04-06", "Z")]), [["Z", true, "2026-04-04", "2026-04-06", 3]], zone);
    }
  } finally {
    if (tz === undefined) delete process.env.TZ; else process.env.TZ = tz;
  }
  const [g] = M.groupCalendar([e("2026-02-15", "春节"), e("2026-02-16", "春节", true, "手工")]);
  assert.deepEqual(g.dates, ["2026-02-15", "2026-02-16"]);
  assert.equal(g.source, "国务院办公厅");
  assert.deepEqual(M.groupCalendar(null), []);
});

test("sync plan: at most 40 days shown, every added and changed day sent, kept days never", () => {
  const add = [];
  for (let i = 1; i <= 55; i++) add.push({ date: `2027-03-${String(i).padStart(2, "0")}`, name: "N", off: true });
  const update = [{ date: "2027-05-01", name: "劳动节", off: true, oldOff: false }];
  const keep = [{ date: "2027-07-11", name: "暑假", off: true }];
  const p = M.syncPlan({ via: "源", remoteCount: 60, add, update, keep }, 2027);
  assert.equal(p.same, false);
  assert.equal(p.title, "同步预览 · 2027 年");
  assert.equal(p.text, "数据源 源，共 60 条：新增 55 天，变更 1 天；另有 1 天是本地手工添加或源站已移除，将保留。确认后写入。");
  assert.equal(p.adds.length, 40);
  assert.equal(p.updates.length, 1);
  assert.equal(p.count, 56);
  assert.deepEqual(p.send, [...add, ...update]);
  assert.equal(M.syncPlan({ via: "源", remoteCount: 3, add: add.slice(0, 3), keep: [] }, 2027).text,
    "数据源 源，共 3 条：新增 3 天，变更 0 天。确认后写入。");
  const same = M.syncPlan({ remoteCount: 36, add: [], update: [], keep }, 2026);
  assert.deepEqual([same.same, same.text], [true, "数据源 —，共 36 条，与本地完全一致，无需写入。"]);
});

test("log rows: labels, class names or ids, failures and refusals", () => {
  const names = { "e27-3": "高二（3）班" };
  const cases = [
    [{ action: "homework.set", classId: "e27-3", status: 200 }, "布置作业 · 高二（3）班", false],
    [{ action: "bind.ok", classId: "w28-40", status: 200 }, "绑定成功 · w28-40", false],
    [{ action: "edit.fail", classId: "", status: 200 }, "密码校验失败", true],
    [{ action: "manage.auth.fail", status: 401 }, "后台口令错误（失败 401）", true],
    [{ action: "homework.set", status: 403 }, "布置作业（失败 403）", true],
    [{ action: "calendar.sync", status: 200 }, "calendar.sync", false],
    [{ action: "constructor", classId: "constructor" }, "constructor · constructor", false],
  ];
  for (const [row, title, refused] of cases) {
    assert.equal(M.logTitle(row, names), title);
    assert.equal(M.isRefusedLog(row), refused, title);
  }
  assert.equal(Object.keys(M.ACTION_LABEL).length, 24);
  assert.equal(M.logMeta({ at: "2026-05-11T08:22:17", ip: "10.0.0.1", actor: "李华", role: "数学课代表", detail: "数学 · 2 条" }),
    "05-11 08:22:17 · 10.0.0.1 · 李华（数学课代表） · 数学 · 2 条");
  assert.equal(M.logMeta({ at: "2026-05-11T08:22:17", actor: "王老师" }), "05-11 08:22:17 · - · 王老师");
  assert.equal(M.repMeta({ role: "数学课代表", uses: 3, lastUsedAt: "2026-05-11T08:22:17" }), "数学课代表 · 使用 3 次 · 最近 05-11 08:22:17");
  assert.equal(M.repMeta({ role: "学习委员", uses: 0, lastUsedAt: "" }), "学习委员 · 使用 0 次 · 尚未使用");
});

test("request queries: filters and the log cursor, URI-component encoded", () => {
  assert.equal(M.classQuery({ page: 2, pageSize: 50, campus: "", cohort: "2027", q: "3 班&x" }), "page=2&pageSize=50&cohort=2027&q=3%20%E7%8F%AD%26x");
  assert.equal(M.logQuery("", "", []), "limit=50");
  assert.equal(M.logQuery("homework", "10.0.0.1 &", [120, 70]), "action=homework&q=10.0.0.1%20%26&limit=50&before=70");
});
