// Endpoints the teacher portal and the schedule editor use beyond the
// common ones: the copy of a day's homework to other classes and the
// recognition of a pasted or uploaded timetable.

const WEEKDAY = /^(?:周|星期|礼拜)?([一二三四五六日天1-7])$/;
const DAY_KEY = { 一: "1", 二: "2", 三: "3", 四: "4", 五: "5", 六: "6", 日: "7", 天: "7" };
const TIME_RANGE = /(\d{1,2}):(\d{2})\s*[-–—~～至]\s*(\d{1,2}):(\d{2})/;
const text = (v) => (v === undefined || v === null ? "" : String(v));
const hhmm = (h, m) => `${String(h).padStart(2, "0")}:${m}`;

// One CSV line; quoted cells may hold commas and doubled quotes.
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

function cellsOf(line) {
  if (line.includes("\t")) return line.split("\t");
  if (line.includes(",")) return csvCells(line);
  return line.trim().split(/\s{2,}|\u3000+/);
}

function dayOf(cell) {
  const m = WEEKDAY.exec(text(cell).replace(/\s/g, ""));
  return m ? DAY_KEY[m[1]] || m[1] : "";
}

// "数学（李老师）", "数学(李老师)", "数学/李老师" or "数学 李老师".
function lessonOf(cell) {
  const c = text(cell).trim();
  const m = /^(.+?)\s*(?:[（(]\s*([^（()）]*?)\s*[)）]|[/／]\s*(.+)|\s+(\S+))$/.exec(c);
  return m ? { s: m[1].trim(), t: (m[2] || m[3] || m[4] || "").trim() } : { s: c, t: "" };
}

// {grid, report: {cells, days, detectedPeriods, unmatchedRows}}: the header row
// names the weekdays; every later row starts with a period name (times in
// it or in the next cell are detected periods). Rows are matched against the
// class's periods, or taken by their own names when the class has none.
export function recognise(source, periods) {
  const rows = text(source).split(/\r\n|\r|\n/).filter((l) => l.trim()).map((l) => cellsOf(l).map((c) => c.trim()));
  const report = { cells: 0, detectedPeriods: [], unmatchedRows: [] };
  const grid = {};
  const head = rows.findIndex((r) => r.filter(dayOf).length >= 3);
  if (head < 0) return { grid, report };
  const cols = [];
  rows[head].forEach((c, j) => { if (dayOf(c)) cols.push([j, dayOf(c)]); });
  const known = new Set((Array.isArray(periods) ? periods : []).map((p) => text(p && p.name)).filter(Boolean));
  for (const row of rows.slice(head + 1)) {
    const first = row[0] || "";
    const time = TIME_RANGE.exec(first) || (cols[0] && cols[0][0] > 1 ? TIME_RANGE.exec(row[1] || "") : null);
    const name = first.replace(TIME_RANGE, "").replace(/\s/g, "");
    if (!name) continue;
    if (time) report.detectedPeriods.push({ name, start: hhmm(time[1], time[2]), end: hhmm(time[3], time[4]), kind: "class" });
    if (known.size ? !known.has(name) : !time) { report.unmatchedRows.push(first); continue; }
    for (const [j, day] of cols) {
      const c = row[j];
      if (!c || c === "—" || c === "-") continue;
      (grid[day] ||= {})[name] = lessonOf(c);
      report.cells++;
    }
  }
  report.days = Object.keys(grid).length;
  return { grid, report };
}

// Writers name themselves in percent-encoded headers; one that does not
// decode is refused rather than stored garbled.
export function actorOf(req, refuse) {
  try {
    return { actor: decodeURIComponent(text(req.headers["x-actor"])), role: decodeURIComponent(text(req.headers["x-actor-role"])) };
  } catch {
    return refuse("署名格式不正确");
  }
}

const sameEntry = (a, b) => text(a.k) === text(b.k) && text(a.t) === text(b.t) && text(a.x) === text(b.x);

// ctx: {st, findClass, needCode, refuse, setSubject, validDate, dayPart, ERR}
export function portalRoutes(ctx) {
  return {
    "POST /api/schedule/parse": ({ req, body }) => {
      const cls = ctx.findClass(body.class);
      ctx.needCode(req, cls);
      let source;
      if (typeof body.file === "string") {
        const ext = (/\.([a-z0-9]+)$/i.exec(text(body.name)) || ["", ""])[1].toLowerCase();
        if (ext === "xlsx" || ext === "xlsm") ctx.refuse("暂时读不了 Excel 表格：请在 Excel 里另存为 CSV 后上传，或把表格内容复制粘贴到下面");
        if (!["csv", "tsv", "txt"].includes(ext)) ctx.refuse("不支持的文件类型，请上传 CSV、TSV 或文本文件");
        const m = /^data:[^,]*?(;base64)?,(.*)$/s.exec(body.file);
        if (!m) ctx.refuse("文件内容读不出来");
        source = (m[1] ? Buffer.from(m[2], "base64").toString("utf8") : decodeURIComponent(m[2])).replace(/^\uFEFF/, "");
      } else if (typeof body.text === "string") {
        source = body.text;
      } else {
        ctx.refuse(ctx.ERR.badBody);
      }
      const out = recognise(source, cls.schedule.periods);
      if (!out.report.cells && !out.report.detectedPeriods.length) ctx.refuse("没识别出课表：第一行要写周一、周二……这样的表头");
      return out;
    },

    // Copies a day's entries of one class into others; entries a target
    // already has are skipped. Each target answers for itself.
    "POST /api/teacher/copy": ({ req, body }) => {
      const date = ctx.validDate(body.date);
      const from = ctx.findClass(body.from);
      const codes = body.codes && typeof body.codes === "object" ? body.codes : {};
      if (text(codes[from.id]) !== text(from.code)) ctx.refuse(ctx.ERR.badCode);
      if (!Array.isArray(body.to) || !body.to.length) ctx.refuse(ctx.ERR.badBody);
      const { actor, role } = actorOf(req, ctx.refuse);
      const source = ctx.dayPart(from, date).subjects;
      const results = body.to.map((id) => {
        const target = ctx.st().classes[text(id)];
        if (!target) return { class: text(id), error: ctx.ERR.noClass };
        if (target.id === from.id) return { class: target.id, error: "不能复制到本班" };
        if (!text(codes[target.id]) || text(codes[target.id]) !== text(target.code)) return { class: target.id, error: ctx.ERR.badCode };
        let added = 0;
        for (const [subject, rec] of Object.entries(source)) {
          const entries = Array.isArray(rec && rec.entries) ? rec.entries : [];
          const have = ctx.dayPart(target, date).subjects[subject];
          const list = have && Array.isArray(have.entries) ? have.entries.map((e) => ({ ...e })) : [];
          const fresh = entries.filter((e) => !list.some((o) => sameEntry(o, e)));
          if (!fresh.length) continue;
          ctx.setSubject(target, date, subject, [...list, ...fresh.map(({ at, ...e }) => (void at, { ...e }))], actor, role);
          added += fresh.length;
        }
        return { class: target.id, added };
      });
      return { results };
    },
  };
}
