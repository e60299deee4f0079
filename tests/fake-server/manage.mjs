// Back-office side of the fake school server: the /api/manage/ endpoints
// behind the admin pass phrase, the operation log that every write and every
// refused pass phrase leaves, and the school calendar with its statutory
// source. Installed around the server's own endpoints by installManage(fake).
import { isoOf, dateOf, addDays, isSchoolDay, campusName, seedClass } from "./state.mjs";
import { ERR } from "./api.mjs";

const text = (v) => (v === undefined || v === null ? "" : String(v));
const header = (req, name) => text(req.headers[name]);
const decodeHeader = (v) => { try { return decodeURIComponent(v); } catch { return v; } };
const pad2 = (n) => String(n).padStart(2, "0");

class Refusal extends Error {
  constructor(message, status = 400) { super(message); this.status = status; }
}
const refuse = (message, status) => { throw new Refusal(message, status); };

// Instants of the log as the server's local time of day, no zone.
export function localStamp(ms) {
  const d = new Date(ms);
  return `${isoOf(d)}T${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

const STATUTORY_VIA = "国务院办公厅通知（内置核对表）";
export const SYNC_SOURCE = "国务院办公厅";
export const MANUAL_SOURCE = "手工录入";

// The statutory table the sync reads when a test gives none: the published
// arrangements of 2026 and an example of the following year.
const BUILTIN = {
  2026: [
    ["元旦", ["2026-01-01", "2026-01-03"], ["2026-01-04"]],
    ["春节", ["2026-02-15", "2026-02-23"], ["2026-02-14", "2026-02-28"]],
    ["清明节", ["2026-04-04", "2026-04-06"], []],
    ["劳动节", ["2026-05-01", "2026-05-05"], ["2026-05-09"]],
    ["端午节", ["2026-06-19", "2026-06-21"], []],
    ["中秋节", ["2026-09-25", "2026-09-27"], []],
    ["国庆节", ["2026-10-01", "2026-10-07"], ["2026-09-20", "2026-10-10"]],
  ],
  2027: [
    ["元旦", ["2027-01-01", "2027-01-03"], []],
    ["春节", ["2027-02-05", "2027-02-12"], ["2027-02-14"]],
    ["清明节", ["2027-04-03", "2027-04-05"], []],
    ["劳动节", ["2027-05-01", "2027-05-05"], ["2027-04-25"]],
    ["端午节", ["2027-06-09", "2027-06-11"], []],
    ["中秋节", ["2027-09-15", "2027-09-17"], []],
    ["国庆节", ["2027-10-01", "2027-10-07"], ["2027-09-26", "2027-10-09"]],
  ],
};

export function builtinStatutory(year) {
  const rows = BUILTIN[year];
  if (!rows) return null;
  const out = [];
  for (const [name, [from, to], makeup] of rows) {
    for (let d = from; d <= to; d = addDays(d, 1)) out.push({ date: d, name, off: true });
    for (const d of makeup) out.push({ date: d, name: `${name}调休`, off: false });
  }
  return out.sort((a, b) => (a.date < b.date ? -1 : 1));
}

// Which operation a write is, for the log; null for requests that are not logged.
function actionOf(method, path, q, body, ok) {
  switch (`${method} ${path}`) {
    case "PUT /api/subject":
      if (Array.isArray(body.entries) && body.entries.length === 0) return "homework.clear";
      return Array.isArray(body.entries) && body.entries.some((e) => e && e.src) ? "homework.edit" : "homework.set";
    case "DELETE /api/subject": return "homework.clear";
    case "DELETE /api/manage/subject": return "homework.del";
    case "PUT /api/order": return "order.set";
    case "PUT /api/timetable": return "timetable.upload";
    case "POST /api/bind/verify": return ok ? "bind.ok" : "bind.fail";
    case "POST /api/edit/verify": return ok ? "edit.ok" : "edit.fail";
    case "POST /api/changes/ack": return "notice.ack";
    case "POST /api/teacher/copy": return "teacher.copy";
    case "PUT /api/schedule": return "schedule.set";
    case "PUT /api/periods": return "periods.set";
    case "POST /api/reps": return "rep.add";
    case "DELETE /api/reps": return "rep.del";
    case "PUT /api/reps": return body.active ? "rep.enable" : "rep.disable";
    case "PUT /api/manage/code": return "manage.code";
    case "PUT /api/manage/editpass": return "manage.editpass";
    case "PUT /api/manage/class": return "manage.class.add";
    case "DELETE /api/manage/class": return "manage.class.del";
    case "PUT /api/manage/ack": return "manage.ack.reset";
    default: return null;
  }
}

// What the log says about a write; codes and passwords never go into it.
function detailOf(action, q, body, json) {
  const subject = text(body.subject || q.subject);
  const date = text(body.date || q.date);
  switch (action) {
    case "homework.set":
    case "homework.edit":
      return `${subject} ${date} · ${Array.isArray(body.entries) ? body.entries.length : 0} 条`;
    case "homework.clear":
    case "homework.del":
      return `${subject} ${date}`;
    case "order.set": return `${date} 科目顺序`;
    case "rep.add": return `${text(body.role) || text(body.subject) + "课代表"} ${text(body.name)}`;
    case "teacher.copy": return `${date} 复制到 ${Array.isArray(body.to) ? body.to.length : 0} 个班`;
    case "manage.class.add": return json && json.class ? text(json.class.name) : "";
    default: return json && json.ok === false ? text(json.error) : "";
  }
}

function clientIp(req) {
  return text(req.socket && req.socket.remoteAddress).replace(/^::ffff:/, "") || "-";
}

// The manage part of the state, created on first use after a reset.
function manageState(state) {
  const m = (state.manage ||= {});
  m.logs ||= [];
  m.statutory ||= {};
  return m;
}

export function calendarEntries(state) {
  const cal = state.site.calendar || {};
  const names = state.site.holidayNames || {};
  const sources = state.site.calendarSources || {};
  const list = (v) => (Array.isArray(v) ? v : []);
  const entries = [
    ...list(cal.holidays).map((date) => ({ date, off: true })),
    ...list(cal.schoolDays).filter((d) => !list(cal.holidays).includes(d)).map((date) => ({ date, off: false })),
  ];
  return entries
    .map((e) => ({ ...e, name: text(names[e.date]), source: text(sources[e.date]) }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

function writeDay(state, { date, name, off }, source) {
  const site = state.site;
  const cal = (site.calendar ||= { holidays: [], schoolDays: [] });
  cal.holidays = (cal.holidays || []).filter((d) => d !== date);
  cal.schoolDays = (cal.schoolDays || []).filter((d) => d !== date);
  (off ? cal.holidays : cal.schoolDays).push(date);
  cal.holidays.sort();
  cal.schoolDays.sort();
  site.holidayNames ||= {};
  if (name) site.holidayNames[date] = name;
  else delete site.holidayNames[date];
  (site.calendarSources ||= {})[date] = source;
}

function removeDay(state, date) {
  const site = state.site;
  const cal = site.calendar || {};
  const before = (cal.holidays || []).length + (cal.schoolDays || []).length;
  cal.holidays = (cal.holidays || []).filter((d) => d !== date);
  cal.schoolDays = (cal.schoolDays || []).filter((d) => d !== date);
  if (site.holidayNames) delete site.holidayNames[date];
  if (site.calendarSources) delete site.calendarSources[date];
  return before - cal.holidays.length - cal.schoolDays.length > 0;
}

function* homeworkOf(state) {
  for (const cls of Object.values(state.classes)) {
    for (const [date, rec] of Object.entries(cls.days || {})) {
      for (const [subject, subj] of Object.entries((rec && rec.subjects) || {})) {
        for (const e of (subj && Array.isArray(subj.entries) ? subj.entries : [])) {
          yield { cls, date, subject, at: text(e.at || subj.updatedAt) };
        }
      }
    }
  }
}

export function classLabel(state, cls) {
  const campus = campusName(state, cls.campus);
  return campus ? `${campus} ${cls.name}` : text(cls.name);
}

const CAMPUS_ORDER = (state, campus) => {
  const i = (state.site.campuses || []).findIndex((c) => c && c.id === campus);
  return i < 0 ? 99 : i;
};

function sortedClasses(state) {
  return Object.values(state.classes).sort((a, b) =>
    CAMPUS_ORDER(state, a.campus) - CAMPUS_ORDER(state, b.campus) ||
    Number(a.cohort) - Number(b.cohort) || Number(a.num) - Number(b.num) || (a.id < b.id ? -1 : 1));
}

function randomDigits(n) {
  let s = "";
  for (let i = 0; i < n; i++) s += Math.floor(Math.random() * 10);
  return s;
}

// The dashboard figures, worked out from the classes, their homework and the log.
export function summaryOf(state, nowMs) {
  const today = isoOf(new Date(nowMs));
  const classes = Object.values(state.classes);
  const total = classes.length;
  const byCampus = {};
  const byCohort = {};
  for (const c of classes) {
    byCampus[c.campus] = (byCampus[c.campus] || 0) + 1;
    byCohort[c.cohort] = (byCohort[c.cohort] || 0) + 1;
  }
  const from14 = addDays(today, -13);
  const from7 = addDays(today, -6);
  const from30 = addDays(today, -29);
  const series = [];
  for (let d = from14; d <= today; d = addDays(d, 1)) series.push({ date: d, entries: 0, classes: new Set() });
  const seriesAt = Object.fromEntries(series.map((s) => [s.date, s]));
  const active7 = new Set();
  const activeToday = new Set();
  let entriesToday = 0, entries30 = 0, entriesTotal = 0;
  const subjectsAll = new Set();
  const subjects = new Map();
  const hours = new Array(24).fill(0);
  const perClass = new Map();
  for (const { cls, date, subject, at } of homeworkOf(state)) {
    entriesTotal++;
    subjectsAll.add(subject);
    if (date > today) continue;
    if (seriesAt[date]) { seriesAt[date].entries++; seriesAt[date].classes.add(cls.id); }
    if (date >= from7) active7.add(cls.id);
    if (date === today) { entriesToday++; activeToday.add(cls.id); }
    if (date >= from30) {
      entries30++;
      const s = subjects.get(subject) || { subject, entries: 0, classes: new Set() };
      s.entries++;
      s.classes.add(cls.id);
      subjects.set(subject, s);
      perClass.set(cls.id, (perClass.get(cls.id) || 0) + 1);
      const t = new Date(at);
      if (!Number.isNaN(t.getTime())) hours[t.getHours()]++;
    }
  }
  const silent = sortedClasses(state).filter((c) => !active7.has(c.id));
  const logs = manageState(state).logs;
  const since7 = `${from7}T00:00:00`;
  const recentLogs = logs.filter((l) => text(l.at) >= since7);
  return {
    total,
    byCampus,
    byCohort,
    todayActive: activeToday.size,
    entriesToday,
    active7: active7.size,
    silent7: silent.length,
    silentList: silent.slice(0, 6).map((c) => classLabel(state, c)),
    entries30,
    entriesTotal,
    subjectsTotal: subjectsAll.size,
    withTimetable: classes.filter((c) => text(c.timetable)).length,
    bound: classes.filter((c) => Number(c.ackId) > 0).length,
    acts7: recentLogs.length,
    actors7: new Set(recentLogs.map((l) => text(l.actor)).filter(Boolean)).size,
    series: series.map((s) => ({ date: s.date, entries: s.entries, classes: s.classes.size })),
    subjects: [...subjects.values()]
      .sort((a, b) => b.entries - a.entries)
      .map((s) => ({ subject: s.subject, entries: s.entries, classes: s.classes.size })),
    hours,
    topClasses: [...perClass.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8)
      .map(([id, entries]) => ({ name: classLabel(state, state.classes[id]), entries })),
    recent: [...logs].sort((a, b) => b.id - a.id).slice(0, 8).map((l) => ({
      at: l.at, actor: l.actor, detail: l.detail, action: l.action, status: l.status,
      class: l.classId && state.classes[l.classId] ? classLabel(state, state.classes[l.classId]) : "",
    })),
  };
}

export function installManage(fake) {
  const st = () => fake.state;
  const now = () => fake.now();
  const today = () => isoOf(new Date(now()));

  // Every back-office request carries the pass phrase; a missing or wrong one is refused.
  function needAdmin(req) {
    if (header(req, "x-hw-admin") !== text(st().site.adminPass) || !text(st().site.adminPass)) {
      refuse(ERR.badAdmin, 401);
    }
  }

  function findClass(id) {
    return st().classes[text(id)] || refuse(ERR.noClass, 404);
  }

  function uniqueCode() {
    const used = new Set(Object.values(st().classes).map((c) => text(c.code)));
    for (;;) { const c = randomDigits(6); if (!used.has(c)) return c; }
  }

  function newClassId(campus, cohort, num) {
    const base = `${text(campus).charAt(0) || "c"}${text(cohort).slice(-2)}-${num}`;
    let id = base;
    for (let i = 2; st().classes[id]; i++) id = `${base}-${i}`;
    return id;
  }

  const validDate = (d) => (dateOf(d) && isoOf(dateOf(d)) === d ? d : refuse("日期格式不正确"));

  const routes = {
    "GET /api/manage/summary": () => summaryOf(st(), now()),

    "GET /api/manage/classes": ({ q }) => {
      const s = st();
      const needle = text(q.q).trim().toLowerCase();
      const rows = sortedClasses(s).filter((c) =>
        (!q.campus || text(c.campus) === q.campus) &&
        (!q.cohort || text(c.cohort) === q.cohort) &&
        (!needle || text(c.num) === needle || text(c.code).toLowerCase().includes(needle) ||
          text(c.name).toLowerCase().includes(needle)));
      const pageSize = Math.min(200, Math.max(1, Math.floor(Number(q.pageSize)) || 20));
      const pages = Math.max(1, Math.ceil(rows.length / pageSize));
      const page = Math.min(pages, Math.max(1, Math.floor(Number(q.page)) || 1));
      return {
        classes: rows.slice((page - 1) * pageSize, page * pageSize).map((c) => ({
          id: c.id, name: c.name, campus: c.campus, cohort: c.cohort, num: c.num,
          code: c.code, editPass: c.editPass, timetable: c.timetable,
        })),
        total: rows.length, pages, page,
      };
    },

    "PUT /api/manage/class": ({ body }) => {
      const s = st();
      const campus = text(body.campus);
      if (!(s.site.campuses || []).some((c) => c.id === campus)) refuse("校区不存在");
      const cohort = Number(body.cohort);
      if (!(s.site.cohorts || []).map(Number).includes(cohort)) refuse("届别不存在");
      const num = body.num;
      if (typeof num !== "number" || !Number.isInteger(num) || num < 1 || num > 60) refuse("班号须为 1-60 的整数");
      if (Object.values(s.classes).some((c) => text(c.campus) === campus && Number(c.cohort) === cohort && Number(c.num) === num)) {
        refuse("该班级已存在");
      }
      const id = newClassId(campus, cohort, num);
      const cls = seedClass(id, campus, cohort, num, uniqueCode(), randomDigits(6));
      s.classes[id] = cls;
      return { class: { id, name: cls.name, code: cls.code } };
    },

    "DELETE /api/manage/class": ({ q }) => {
      findClass(q.id);
      delete st().classes[text(q.id)];
      return { removed: true };
    },

    "PUT /api/manage/code": ({ body }) => {
      const cls = findClass(body.id);
      let code = text(body.code).trim();
      if (!code) code = uniqueCode();
      else if (!/^[0-9A-Za-z]{4,12}$/.test(code)) refuse("班级码须为 4-12 位数字或字母");
      else if (Object.values(st().classes).some((c) => c !== cls && text(c.code).toUpperCase() === code.toUpperCase())) {
        refuse("班级码已被其他班级使用");
      }
      cls.code = code;
      return { class: { id: cls.id, code } };
    },

    "PUT /api/manage/editpass": ({ body }) => {
      const cls = findClass(body.id);
      let pass = text(body.pass).trim();
      if (!pass) pass = randomDigits(6);
      else if (!/^\d{4,12}$/.test(pass)) refuse("布置密码须为 4-12 位数字");
      cls.editPass = pass;
      return { class: { id: cls.id, editPass: pass } };
    },

    "PUT /api/manage/ack": ({ body }) => {
      findClass(body.id).ackId = 0;
      return {};
    },

    "DELETE /api/manage/subject": ({ q }) => {
      const cls = findClass(q.class);
      const date = validDate(text(q.date));
      if (!text(q.subject)) refuse("缺少科目");
      fake.api.setSubject(cls, date, text(q.subject), [], "管理员", "");
      return {};
    },

    "GET /api/manage/logs": ({ q }) => {
      const group = text(q.action);
      const needle = text(q.q).trim().toLowerCase();
      const limit = Math.min(200, Math.max(1, Math.floor(Number(q.limit)) || 50));
      const before = q.before === undefined || q.before === "" ? Infinity : Number(q.before);
      const hit = manageState(st()).logs
        .filter((l) => l.id < before)
        .filter((l) => !group || text(l.action) === group || text(l.action).startsWith(`${group}.`))
        .filter((l) => !needle || [l.ip, l.actor, l.role, l.detail].some((v) => text(v).toLowerCase().includes(needle)))
        .sort((a, b) => b.id - a.id);
      return { logs: hit.slice(0, limit), hasMore: hit.length > limit };
    },

    "GET /api/manage/calendar": () => {
      const s = st();
      const entries = calendarEntries(s);
      const stat = {};
      for (const e of entries) {
        const y = e.date.slice(0, 4);
        stat[y] ||= { off: 0, work: 0 };
        stat[y][e.off ? "off" : "work"]++;
      }
      const years = Object.keys(stat).map(Number).sort((a, b) => a - b);
      const t = today();
      return {
        years, stat, entries, today: t,
        todayIsSchoolDay: isSchoolDay(t, s.site.calendar),
        nextYearHint: !years.includes(Number(t.slice(0, 4)) + 1),
        source: "放假与调休按国务院办公厅通知同步，寒暑假由学校录入。",
      };
    },

    "PUT /api/manage/calendar": ({ body }) => {
      const s = st();
      if (body.op === "del") {
        if (!Array.isArray(body.dates)) refuse(ERR.badBody);
        return { deleted: body.dates.filter((d) => removeDay(s, text(d))).length };
      }
      if (body.op === "range") {
        const from = validDate(text(body.from));
        const to = validDate(text(body.to) || from);
        if (to < from) refuse("结束日期早于开始日期");
        if (typeof body.off !== "boolean") refuse(ERR.badBody);
        const name = text(body.name).trim().slice(0, 20);
        let written = 0;
        for (let d = from; d <= to; d = addDays(d, 1)) {
          if (++written > 366) refuse("一次最多录入 366 天");
          writeDay(s, { date: d, name, off: body.off }, MANUAL_SOURCE);
        }
        return { written };
      }
      return refuse(ERR.badBody);
    },

    "PUT /api/manage/calendar/sync": ({ body }) => {
      const s = st();
      const year = text(body.year);
      if (!/^\d{4}$/.test(year)) refuse("年份不正确");
      const m = manageState(s);
      const remote = m.statutory[year] || builtinStatutory(Number(year));
      if (!remote) refuse(`数据源暂无 ${year} 年的安排`);
      const local = new Map(calendarEntries(s).filter((e) => e.date.startsWith(`${year}-`)).map((e) => [e.date, e]));
      const add = [];
      const update = [];
      for (const r of remote) {
        const have = local.get(r.date);
        if (!have) add.push({ date: r.date, name: r.name, off: r.off });
        else if (have.off !== r.off || have.name !== r.name) update.push({ date: r.date, name: r.name, off: r.off, oldOff: have.off });
      }
      const remoteDates = new Set(remote.map((r) => r.date));
      const keep = [...local.values()].filter((e) => !remoteDates.has(e.date)).map(({ date, name, off }) => ({ date, name, off }));
      return { via: m.via || STATUTORY_VIA, remoteCount: remote.length, add, update, keep };
    },

    "PUT /api/manage/calendar/apply": ({ body }) => {
      const s = st();
      if (!Array.isArray(body.entries)) refuse(ERR.badBody);
      const clean = body.entries.map((e) => {
        if (!e || typeof e !== "object" || typeof e.off !== "boolean") refuse(ERR.badBody);
        return { date: validDate(text(e.date)), name: text(e.name).slice(0, 20), off: e.off };
      });
      for (const e of clean) writeDay(s, e, SYNC_SOURCE);
      return { written: clean.length };
    },
  };

  function csvCell(v) {
    const t = text(v);
    return /[",\r\n]/.test(t) ? `"${t.replace(/"/g, '""')}"` : t;
  }

  const raw = {
    "GET /api/manage/export.csv": () => {
      const s = st();
      const lines = [["校区", "届", "班级", "班级码", "布置密码", "课程表状态"]];
      for (const c of sortedClasses(s)) {
        lines.push([campusName(s, c.campus), `${c.cohort}届`, c.name, c.code, c.editPass, c.timetable ? "已上传" : "未上传"]);
      }
      const body = "\uFEFF" + lines.map((l) => l.map(csvCell).join(",")).join("\r\n") + "\r\n";
      return { type: "text/csv; charset=utf-8", data: Buffer.from(body, "utf8") };
    },
    "GET /api/manage/export.json": () => {
      const s = st();
      const data = { exportedAt: new Date(now()).toISOString(), site: { school: s.site.school }, classes: sortedClasses(s) };
      return { type: "application/json; charset=utf-8", data: Buffer.from(JSON.stringify(data, null, 2), "utf8") };
    },
  };

  function record(req, pathname, q, body, out) {
    const json = out.json || null;
    const ok = out.status < 400 && !(json && json.ok === false);
    const authFail = !!(json && json.ok === false && json.error === ERR.badAdmin && header(req, "x-hw-admin"));
    const action = authFail ? "manage.auth.fail" : req.method === "GET" ? null : actionOf(req.method, pathname, q, body, ok);
    if (!action) return;
    const logs = manageState(st()).logs;
    const byAdmin = action.startsWith("manage.") && !authFail;
    let classId = text(body.class || q.class || (pathname.startsWith("/api/manage/") ? body.id || q.id : ""));
    if (action === "bind.ok" && json && json.class) classId = text(json.class.id);
    if (action === "manage.class.add" && json && json.class) classId = text(json.class.id);
    logs.push({
      id: logs.reduce((m, l) => Math.max(m, Number(l.id) || 0), 0) + 1,
      action,
      classId,
      status: out.status,
      at: localStamp(now()),
      ip: clientIp(req),
      actor: byAdmin ? "管理员" : decodeHeader(header(req, "x-actor")),
      role: byAdmin ? "" : decodeHeader(header(req, "x-actor-role")),
      detail: authFail ? "口令错误" : detailOf(action, q, body, json),
    });
  }

  const inner = fake.api.handle;
  fake.api.handle = async (req, pathname, q, body) => {
    const key = `${req.method} ${pathname}`;
    const form = body && typeof body === "object" && !Array.isArray(body) ? body : {};
    let out;
    if (routes[key] || raw[key]) {
      try {
        needAdmin(req);
        if (raw[key]) {
          out = { status: 200, ...raw[key]() };
        } else {
          const reply = routes[key]({ req, q, body: form });
          out = { status: 200, json: { ok: true, ...reply } };
        }
      } catch (e) {
        if (!(e instanceof Refusal)) throw e;
        out = { status: e.status, json: { ok: false, error: e.message } };
      }
    } else {
      out = await inner(req, pathname, q, body);
    }
    record(req, pathname, q, form, out);
    return out;
  };
  return fake;
}
