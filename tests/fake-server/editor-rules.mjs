// Server-side rules the homework editor relies on: recognising a timetable
// in pasted text or an uploaded CSV/TSV/text file, the real-name rule of the
// signature book, and the role text a new book row signs with.

const WEEKDAYS = { 周一: 1, 周二: 2, 周三: 3, 周四: 4, 周五: 5, 周六: 6, 周日: 7 };

function weekdayOf(cell) {
  let c = String(cell).replace(/\s/g, "");
  if (c.startsWith("星期")) c = "周" + c.slice(2);
  return WEEKDAYS[c] || 0;
}

// One CSV line, double quotes respected.
function csvCells(line) {
  const out = [];
  let cur = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') { cur += '"'; i++; } else if (ch === '"') quoted = false; else cur += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") { out.push(cur); cur = ""; } else cur += ch;
  }
  out.push(cur);
  return out;
}

function cellsOf(line, csv) {
  if (line.includes("\t")) return line.split("\t");
  if (csv || line.includes(",")) return csvCells(line);
  return line.split(/\s{2,}| *　+ */);
}

const TIME_RANGE = /(\d{1,2}):(\d{2})\s*[-–~至]\s*(\d{1,2}):(\d{2})/;
// A row's period: its first cell without times, parenthesised parts and blanks.
const periodKey = (t) => String(t).replace(TIME_RANGE, "").replace(/[（(][^（()）]*[)）]?/g, "").replace(/\s/g, "");
const hhmm = (h, m) => `${String(h).padStart(2, "0")}:${m}`;

function splitCell(cell) {
  const m = /^(.+?)[（(]([^（()）]*)[)）]?$/.exec(cell);
  return m ? { s: m[1].trim(), t: m[2].trim() } : { s: cell, t: "" };
}

// {grid, report: {cells, days, detectedPeriods, unmatchedRows}}; rows are
// matched against the class's periods, or against the periods the rows name
// (with their times) when the class has none.
export function parseTimetable(text, periods, { csv = false } = {}) {
  const rows = String(text).split(/\r\n|\r|\n/).filter((l) => l.trim()).map((l) => cellsOf(l, csv).map((c) => c.trim()));
  const known = new Map((Array.isArray(periods) ? periods : []).filter((p) => p && p.name).map((p) => [periodKey(p.name), p.name]));
  const report = { cells: 0, days: 0, detectedPeriods: [], unmatchedRows: [] };
  const grid = {};
  const head = rows.findIndex((r) => r.filter((c) => weekdayOf(c)).length >= 3);
  if (head < 0) return { grid, report };
  const cols = new Map();
  rows[head].forEach((c, j) => { if (weekdayOf(c)) cols.set(j, weekdayOf(c)); });
  for (const row of rows.slice(head + 1)) {
    const first = row[0] || "";
    const key = periodKey(first);
    if (!key) continue;
    const t = TIME_RANGE.exec(first);
    if (t) report.detectedPeriods.push({ name: key, start: hhmm(t[1], t[2]), end: hhmm(t[3], t[4]), kind: "class" });
    const name = known.size ? known.get(key) : t ? key : undefined;
    if (!name) { report.unmatchedRows.push(first); continue; }
    for (const [j, wd] of cols) {
      const c = row[j];
      if (c === undefined || c === "" || c === "—" || c === "-") continue;
      (grid[wd] ||= {})[name] = splitCell(c);
      report.cells++;
    }
  }
  report.days = Object.keys(grid).length;
  return { grid, report };
}

const FAKE_NAMES = ["测试", "test", "asdf", "qwer", "admin", "匿名", "未知", "无", "占位", "xxx", "aaa", "111", "123"];

// The real-name rule of the signature book; "" when the name passes.
export function nameProblem(name) {
  const n = String(name ?? "").trim();
  const chars = Array.from(n);
  if (chars.length < 2) return "姓名至少 2 个字";
  if (chars.length > 12) return "姓名过长（最多 12 个字）";
  if (!chars.every((c) => /^[\u4e00-\u9fa5A-Za-z·．.\s]$/.test(c))) return "姓名只能是中文或英文字母（可含间隔号）";
  const core = Array.from(n.replace(/[\s·．.]/g, ""));
  if (core.length < 2) return "姓名至少 2 个字";
  if (core.every((c) => c === core[0])) return "姓名不能是重复的同一个字";
  const low = core.join("").toLowerCase();
  if (FAKE_NAMES.some((w) => low.includes(w))) return "请填写真实姓名（不要用测试或占位字样）";
  return "";
}

// The role a new book row shows: a subject before "课代表" and "老师", the
// title for "自定义", any other text as sent.
export function bookRole({ role, subject, custom }) {
  const r = String(role ?? "");
  if ((r === "课代表" || r === "老师") && subject) return String(subject) + r;
  if (r === "自定义") return String(custom ?? "").trim();
  return r;
}
