// Rules of the homework editor (admin.js): token parsing, field values, the
// preset texts, the name rule, the local timetable parser, date hints, the
// period card, the order list and the signature's freshness.
import test from "node:test";
import assert from "node:assert/strict";
import { loadPageScript } from "./load-script.mjs";
import { nameProblem as serverNameProblem } from "../../fake-server/book-rules.mjs";

const A = loadPageScript("web/app/assets/admin.js");
const kind = (subject, label) => A.kindOf(subject, label);
const texts = (subject, label, sel) => A.genTexts(kind(subject, label), sel);

test("parseTokens: ranges, separators, limits and duplicates by value", () => {
  const cases = [
    ["5-7, 9", ["5", "6", "7", "9"]],
    ["12至10", ["10", "11", "12"]],
    ["998-1002", ["998", "999"]],
    ["1000", []],
    ["abc, x1, 3a", []],
    ["07 7 5-8", ["07", "5", "6", "8"]],
    ["3、1，2\u30004", ["3", "1", "2", "4"]],
    ["5 – 7", ["5", "6", "7"]],
    ["2~2, 2", ["2"]],
    ["1001-1005", []],
    ["", []],
    [null, []],
  ];
  for (const [text, want] of cases) assert.deepEqual(A.parseTokens(text), want, String(text));
});

test("mergeSel: 全文 alone, numbers ascending and once", () => {
  const cases = [
    [["3", "1"], [1, 3]],
    [["全文", "3"], ["全文"]],
    [["3", "全文"], ["全文"]],
    [["10", "2", "07", "7"], [2, 7, 10]],
    [["all"], ["all"]],
    [[], []],
    ["x", []],
  ];
  for (const [values, want] of cases) assert.deepEqual(A.mergeSel(values), want, JSON.stringify(values));
});

test("genTexts: every preset's wording", () => {
  const cases = [
    ["语文", "练习册", { lesson: ["3", "1"], period: ["2", "1"] }, ["练习册 第1课 第1、2课时", "练习册 第3课 第1、2课时"]],
    ["语文", "练习册", { lesson: ["3"] }, []],
    ["语文", "抄写", { lesson: ["5", "2"] }, ["抄写 第2、5课 读读写写"]],
    ["语文", "背诵", { lesson: ["4"], para: ["全文"] }, ["背诵 第4课 全文"]],
    ["语文", "背诵", { lesson: ["4", "2"], para: ["3", "1"] }, ["背诵 第2课 第1、3段", "背诵 第4课 第1、3段"]],
    ["语文", "积累作业", {}, ["积累作业"]],
    ["语文", "小练笔", { theme: "  我的老师 " }, ["小练笔 · 我的老师"]],
    ["语文", "小练笔", { theme: "  " }, []],
    ["数学", "导学案", { pg: ["5", "6", "7", "9"] }, ["导学案 P5", "导学案 P6", "导学案 P7", "导学案 P9"]],
    ["数学", "导学案", { pg: ["9", "5"], gp: ["2"] }, ["导学案 P5 第2课时", "导学案 P9 第2课时"]],
    ["数学", "作业", { pg: ["12"], gp: ["2", "1"] }, ["作业 P12 第1、2课时"]],
    ["数学", "改错", { content: "第三章测验" }, ["改错 · 第三章测验"]],
    ["数学", "复习", { ch: ["all"] }, ["复习 全部章节"]],
    ["数学", "复习", { ch: ["3"] }, ["复习 第3章 全部课"]],
    ["数学", "复习", { ch: ["3"], ls: ["all"], gp: ["1"] }, ["复习 第3章 全部课"]],
    ["数学", "复习", { ch: ["3"], ls: ["2"] }, ["复习 第3章 第2课 全部课时"]],
    ["数学", "复习", { ch: ["3"], ls: ["2"], gp: ["all"] }, ["复习 第3章 第2课 全部课时"]],
    ["数学", "复习", { ch: ["03"], ls: ["2"], gp: ["4"] }, ["复习 第3章 第2课 第4课时"]],
    ["数学", "复习", { ls: ["2"] }, []],
    ["数学", "预习·页码", { pg2: ["12", "3"] }, ["预习课本 P3、P12 页"]],
    ["数学", "预习·章节", { ch2: ["2"], sec: ["3", "1"] }, ["预习课本 第2章第1、3节"]],
    ["数学", "预习·章节", { ch2: ["2"] }, []],
    ["英语", "作业单", { pg: ["4", "3"] }, ["作业单 第3、4页"]],
    ["英语", "听读", {}, ["听读 15 分钟"]],
    ["英语", "听读", { text: " " }, ["听读 15 分钟"]],
    ["英语", "听读", { text: "Unit 3 课文" }, ["听读 15 分钟 · Unit 3 课文"]],
    ["英语", "抄写", { unit: ["2"] }, ["抄写 第2单元"]],
    ["英语", "记录好词好句", { content: "十句" }, ["记录好词好句 · 十句"]],
    ["英语", "整理笔记", {}, ["整理笔记 · 抄错题，课内巩固，课外延伸"]],
    ["英语", "整理笔记", { content: "" }, []],
    ["英语", "背诵", { content: "Unit 1 对话" }, ["背诵 · Unit 1 对话"]],
    ["语文", "其他", { x: ["1"] }, []],
  ];
  for (const [subject, label, sel, want] of cases) assert.deepEqual(texts(subject, label, sel), want, `${subject} ${label} ${JSON.stringify(sel)}`);
});

test("kinds of a subject: presets then the free kind; typing subjects and others", () => {
  const labels = (s) => A.kindsOf(s).map((k) => k.label);
  assert.deepEqual(labels("语文"), ["练习册", "抄写", "背诵", "积累作业", "小练笔", "其他"]);
  assert.deepEqual(labels("英语").at(-1), "其他");
  assert.deepEqual(labels("生物"), ["自由填写"]);
  assert.deepEqual(labels("其他"), ["自由填写"]);
  assert.deepEqual(labels("物理"), ["其他"]);
});

test("chip taps and typed values", () => {
  const para = kind("语文", "背诵").fields[1];
  const ch = kind("数学", "复习").fields[0];
  const cases = [
    [para, ["全文"], "3", ["3"]],
    [para, ["1", "3"], "全文", ["全文"]],
    [para, ["1", "3"], "3", ["1"]],
    [para, ["07"], "7", []],
    [ch, ["3"], "3", []],
    [ch, ["3"], "all", ["all"]],
    [ch, ["all"], "2", ["2"]],
  ];
  for (const [f, list, v, want] of cases) assert.deepEqual(A.tapValue(f, list, v), want, `${f.id} ${JSON.stringify(list)} ${v}`);
  assert.deepEqual(A.addTyped(para, ["全文"], "3"), ["全文", "3"]);
  assert.deepEqual(texts("语文", "背诵", { lesson: ["1"], para: A.addTyped(para, ["全文"], "3") }), ["背诵 第1课 全文"]);
  assert.deepEqual(A.addTyped(para, ["7"], "07, 8"), ["7", "8"]);
  assert.deepEqual(A.addTyped(ch, ["1"], "5-7"), ["5"]);
  assert.deepEqual(A.addTyped(para, ["1"], "x"), ["1"]);
});

test("nameProblem: each refusal, and Latin names with a middle dot", () => {
  const cases = [
    ["张", "姓名至少 2 个字"],
    ["  李  ", "姓名至少 2 个字"],
    ["一二三四五六七八九十一二三", "姓名过长（最多 12 个字）"],
    ["李华2", "姓名只能是中文或英文字母（可含间隔号）"],
    ["李_华", "姓名只能是中文或英文字母（可含间隔号）"],
    ["·.．", "姓名至少 2 个字"],
    ["李 ·", "姓名至少 2 个字"],
    ["哈哈", "姓名不能是重复的同一个字"],
    ["AaA", "请填写真实姓名（不要用测试或占位字样）"],
    ["王无忌", "请填写真实姓名（不要用测试或占位字样）"],
    ["测试老师", "请填写真实姓名（不要用测试或占位字样）"],
    ["Admin Li", "请填写真实姓名（不要用测试或占位字样）"],
    ["Anna·Lee", ""],
    ["Jo Ann.Lee", ""],
    ["欧阳·娜娜", ""],
    ["李华", ""],
  ];
  // The fake server applies the same rule: one table for both copies.
  for (const [copy, rule] of [["admin.js", A.nameProblem], ["fake server", serverNameProblem]]) {
    for (const [name, want] of cases) assert.equal(rule(name), want, `${copy}: ${name}`);
  }
});

test("roles: composed for the book, and a remembered text back to the form", () => {
  const subs = ["语文", "数学", "英语"];
  assert.equal(A.composeRole("老师", "数学", ""), "数学老师");
  assert.equal(A.composeRole("课代表", "语文", ""), "语文课代表");
  assert.equal(A.composeRole("自定义", "数学", "  卫生委员 "), "卫生委员");
  assert.equal(A.composeRole("自定义", "数学", " "), "");
  assert.equal(A.composeRole("班长", "数学", "x"), "班长");
  const cases = [
    ["", { role: "课代表", subject: "", custom: "" }],
    ["数学课代表", { role: "课代表", subject: "数学", custom: "" }],
    ["英语老师", { role: "老师", subject: "英语", custom: "" }],
    ["学习委员", { role: "学习委员", subject: "", custom: "" }],
    ["物理课代表", { role: "自定义", subject: "", custom: "物理课代表" }],
    ["卫生委员", { role: "自定义", subject: "", custom: "卫生委员" }],
    ["老师", { role: "老师", subject: "", custom: "" }],
  ];
  for (const [text, want] of cases) assert.deepEqual(A.parseRole(text, subs), want, text);
});

test("signature freshness: same subject and date within 120 s", () => {
  const sign = { actor: "李华", role: "数学课代表", subject: "数学", date: "2026-05-11", at: 1_000_000 };
  const cases = [
    [sign, "数学", "2026-05-11", 1_000_000 + 119_999, true],
    [sign, "数学", "2026-05-11", 1_000_000 + 120_000, false],
    [sign, "语文", "2026-05-11", 1_000_001, false],
    [sign, "数学", "2026-05-12", 1_000_001, false],
    [{ ...sign, actor: "" }, "数学", "2026-05-11", 1_000_001, false],
    [sign, "数学", "2026-05-11", 999_000, false],
  ];
  for (const [s, subject, date, now, want] of cases) assert.equal(A.signFresh(s, subject, date, now), want, `${subject} ${date} ${now}`);
});

test("parsePastedGrid: separators, header, period names, teachers and blanks", () => {
  const periods = [{ name: "第1节" }, { name: "第2节" }, { name: "早 读" }];
  const cases = [
    ["tabs", "\t周一\t周二\t周三\n第1节\t语文\t数学\t英语", { 1: { 第1节: { s: "语文", t: "" } }, 2: { 第1节: { s: "数学", t: "" } }, 3: { 第1节: { s: "英语", t: "" } } }],
    ["blank runs", "节次  星期一  星期二  星期三\n第2节  物理（刘老师）  —  化学(陈)", { 1: { 第2节: { s: "物理", t: "刘老师" } }, 3: { 第2节: { s: "化学", t: "陈" } } }],
    ["commas", "节次,周一,周二,周三\n第 1 节(08:00-08:45),语文(王,李),-,生物", { 1: { 第1节: { s: "语文", t: "王,李" } }, 3: { 第1节: { s: "生物", t: "" } } }],
    ["unknown rows skipped", "\t周一\t周二\t周三\n第9节\t语文\t数学\t英语\n早读\t晨读\t\t", { 1: { "早 读": { s: "晨读", t: "" } } }],
    ["header later, open parenthesis", "课表\n\t周三\t周四\t周五\n第2节\t语文（王老师\t\t", { 3: { 第2节: { s: "语文", t: "王老师" } } }],
    ["two weekdays only", "\t周一\t周二\n第1节\t语文\t数学", null],
    ["no header", "第1节\t语文\t数学\t英语", null],
    ["nothing under the header", "\t周一\t周二\t周三\n第1节\t—\t-\t", null],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(A.parsePastedGrid(text, periods), want, name);
});

test("dates: labels, hints and the not-today warning", () => {
  const now = new Date(2026, 4, 11, 9, 0); // Monday 2026-05-11
  assert.equal(A.dayLabel("2026-05-11", now), "5月11日 星期一");
  assert.equal(A.dayLabel("2027-01-03", now), "2027年1月3日 星期日");
  assert.equal(A.shortLabel("2026-05-09"), "5月9日");
  const hints = [
    ["2026-05-11", 0, "星期一 · 今天"],
    ["2026-05-12", 2, "星期二 · 明天 · 已登记 2 科"],
    ["2026-05-13", 1, "星期三 · 已登记 1 科"],
    ["2026-05-10", 0, "星期日"],
    ["bad", 3, ""],
  ];
  for (const [iso, n, want] of hints) assert.equal(A.dateHint(iso, now, n), want, iso);
  const week = { days: 2, dates: ["2026-05-09", "2026-05-10"], anchor: "2026-05-09" };
  const warn = [
    ["2026-05-11", "2026-05-11", null, null],
    ["2026-05-12", "2026-05-11", null, { line: "正在编辑 5月12日 星期二 的作业", second: "大屏当前显示 5月11日 星期一 的内容", focus: "2026-05-11" }],
    ["2026-05-12", "2026-05-12", null, { line: "正在编辑 5月12日 星期二 的作业", second: "", focus: "" }],
    ["2026-05-10", "2026-05-11", week, null],
  ];
  for (const [shown, focus, period, want] of warn) assert.deepEqual(A.notTodayInfo(shown, "2026-05-11", focus, period, now), want, shown);
});

test("period card: line, the edited date marked, dates with records open", () => {
  const now = new Date(2026, 4, 11);
  const p = {
    days: 3, kind: "holiday", anchor: "2026-05-01", dates: ["2026-05-01", "2026-05-02", "2026-05-03", "bad"],
    merged: { 语文: [{ x: "a", on: "2026-05-01" }, { x: "b", on: "2026-05-03" }], 数学: "x" },
  };
  assert.equal(A.periodLine(p), "本周期共 3 天 · 录一次，以下日期都会显示（编辑的是同一条记录）");
  assert.equal(A.periodLine({ ...p, kind: "weekend", days: 2 }), "周末作业共 2 天 · 录一次，以下日期都会显示（编辑的是同一条记录）");
  const brief = (cells) => cells.map((c) => [c.week, c.label, c.current, c.open, c.aria]);
  assert.deepEqual(brief(A.periodCells(p, "2026-05-01", now)), [
    ["周五", "5月1日", true, false, "5月1日 星期五"],
    ["周六", "5月2日", false, false, "5月2日 星期六"],
    ["周日", "5月3日", false, true, "打开 5月3日 星期日 单独录入的记录"],
  ]);
  // Editing the third day's own record: the anchor opens the shared one.
  assert.deepEqual(brief(A.periodCells(p, "2026-05-03", now)).map((c) => [c[2], c[3]]), [[false, true], [false, false], [true, false]]);
});

test("targetDate: an empty day inside a period goes to its anchor", () => {
  const period = { days: 2, anchor: "2026-05-09" };
  const withHw = { order: [], subjects: { 语文: { entries: [{ x: "a" }] } } };
  const emptyList = { subjects: { 语文: { entries: [] } } };
  const cases = [
    [{ date: "2026-05-10", period, day: {} }, "2026-05-09"],
    [{ date: "2026-05-10", period, day: emptyList }, "2026-05-09"],
    [{ date: "2026-05-10", period, day: withHw }, "2026-05-10"],
    [{ date: "2026-05-10", period: { days: 1, anchor: "2026-05-09" }, day: {} }, "2026-05-10"],
    [{ date: "2026-05-10", period: { days: 2 }, day: {} }, "2026-05-10"],
    [{ date: "nonsense", period: null }, "2026-05-10"],
  ];
  for (const [reply, want] of cases) assert.equal(A.targetDate(reply, "2026-05-10"), want, JSON.stringify(reply));
});

test("order list: class subjects only, missing ones appended", () => {
  const subs = ["语文", "数学", "英语", "物理"];
  const cases = [
    [[], subs],
    [["英语", "语文"], ["英语", "语文", "数学", "物理"]],
    [["体育", "数学", "数学", "语文"], ["数学", "语文", "英语", "物理"]],
    ["x", subs],
  ];
  for (const [order, want] of cases) assert.deepEqual(A.orderList(order, subs), want, JSON.stringify(order));
});

test("small rules: header encoding, entry summary, reminder minutes, day replies", () => {
  assert.equal(A.encodeHeader("李华"), "%E6%9D%8E%E5%8D%8E");
  assert.equal(A.encodeHeader("a\uD800b"), "");
  assert.equal(A.encodeHeader(undefined), "");
  for (const [e, want] of [[{ k: "练习册", x: "第1课" }, "练习册 · 第1课"], [{ t: "作文", x: "600 字" }, "作文 600 字"], [{ t: "作文" }, "作文"], [{}, ""]]) {
    assert.equal(A.entrySummary(e), want);
  }
  for (const [v, want] of [["35", 20], ["-3", 0], ["abc", 0], ["7.9", 7], ["", 0], ["12", 12]]) assert.equal(A.clampBefore(v), want, v);
  assert.deepEqual(A.normDay({ order: "x", subjects: { 语文: { entries: [{ x: "a" }, "junk", null] }, 数学: 5 } }), {
    order: [], subjects: { 语文: { updatedAt: "", actor: "", actorRole: "", entries: [{ x: "a" }] }, 数学: { updatedAt: "", actor: "", actorRole: "", entries: [] } },
  });
});
