// The school server's /api/ endpoints over the in-memory state.
import {
  isoOf, dateOf, isSchoolDay, campusName, homeworkPeriod, nextWithHomework, dayPart,
} from "./state.mjs";
import { jpegSize, makeWav, readInside, PLACEHOLDER_ICON } from "./files.mjs";
import { nameProblem, bookRole } from "./book-rules.mjs";
import { portalRoutes, actorOf as signerOf } from "./portal-api.mjs";

export const ERR = {
  noClass: "班级不存在",
  badCode: "班级码不正确",
  badPass: "编辑密码不正确",
  badAdmin: "管理员口令不正确",
  badBody: "请求格式不正确",
};

const MAX_IMAGE_TEXT = 12 * 1024 * 1024;

// A refusal is answered as JSON {ok: false, error} with an HTTP error status.
class Refusal extends Error {
  constructor(message, status) { super(message); this.status = status; }
}
const STATUS = { 班级不存在: 404, 班级码不正确: 403, 编辑密码不正确: 403, 管理员口令不正确: 401 };
const refuse = (text) => { throw new Refusal(text, STATUS[text] || 400); };

const text = (v) => (v === undefined || v === null ? "" : String(v));
const header = (req, name) => text(req.headers[name]);
// The signer of a write, decoded; a header that does not decode is refused.
const actorOf = (req) => signerOf(req, refuse);

export function createApi(server) {
  const st = () => server.state;
  const nowMs = () => server.now();
  const nowIso = () => new Date(nowMs()).toISOString();
  const origin = (req) => `http://${req.headers.host || `127.0.0.1:${server.port}`}`;
  const absolute = (req, url) => (typeof url === "string" && url.startsWith("/") ? origin(req) + url : url);

  function findClass(id) {
    const c = st().classes[text(id)];
    if (!c) refuse(ERR.noClass);
    return c;
  }

  function isAdmin(req) {
    const given = header(req, "x-hw-admin");
    if (!given) return false;
    if (given !== text(st().site.adminPass)) refuse(ERR.badAdmin);
    return true;
  }

  // Class-scoped requests: a valid admin pass phrase or the class's current code.
  function needCode(req, cls) {
    if (isAdmin(req)) return;
    if (header(req, "x-class-code") !== text(cls.code) || !text(cls.code)) refuse(ERR.badCode);
  }
  // Requests that may carry the code: checked only when one is sent.
  function checkCodeIfSent(req, cls) {
    if (isAdmin(req)) return;
    const given = header(req, "x-class-code");
    if (given && given !== text(cls.code)) refuse(ERR.badCode);
  }
  function needPass(cls, pass) {
    if (!text(cls.editPass) || text(pass) !== text(cls.editPass)) refuse(ERR.badPass);
  }

  function classInfo(cls) {
    return {
      id: cls.id, name: cls.name, campus: cls.campus, campusName: campusName(st(), cls.campus),
      cohort: cls.cohort, num: cls.num,
    };
  }

  // `at`: the write's own time, which its new entries carry too.
  function addChange(cls, date, subject, action, items, at) {
    const id = (cls.changes.length ? cls.changes[cls.changes.length - 1].id : 0) + 1;
    cls.changes.push({ id, at, date, subject, action, items: structuredClone(items) });
  }

  function today() {
    return isoOf(new Date(nowMs()));
  }

  function dayRecord(cls, date) {
    const s = st();
    const t = today();
    return {
      ok: true,
      date,
      focus: server.focus || t,
      serverNow: nowMs(),
      schoolToday: isSchoolDay(t, s.site.calendar),
      nextWithHomework: nextWithHomework(cls, t),
      class: {
        name: cls.name, campusName: campusName(s, cls.campus),
        ...(cls.timetable ? { timetable: cls.timetable, ttT: cls.ttT } : {}),
      },
      config: {
        school: s.site.school, schoolName: s.site.schoolName, footerNote: s.site.footerNote,
        subjects: s.site.subjects, calendar: s.site.calendar,
      },
      day: dayPart(cls, date),
      period: homeworkPeriod(s, cls, date),
      remind: cls.remind,
    };
  }

  // Writes one subject's list; an empty list clears it.
  function setSubject(cls, date, subject, entries, actor, actorRole) {
    const rec = (cls.days[date] ||= { order: [], subjects: {} });
    rec.subjects ||= {};
    const at = nowIso();
    if (entries.length === 0) {
      delete rec.subjects[subject];
      addChange(cls, date, subject, "del", [], at);
      return;
    }
    const old = (rec.subjects[subject] && rec.subjects[subject].entries) || [];
    const clean = entries.map((e) => {
      const { src, ...rest } = e && typeof e === "object" ? e : { x: text(e) };
      // An edited entry keeps the time it was first set.
      const was = src && typeof src === "object"
        ? old.find((o) => text(o.k) === text(src.k) && text(o.t) === text(src.t) && text(o.x) === text(src.x)) : null;
      return { k: "", t: "", x: "", r: "", s: null, ...rest, at: rest.at || (was && was.at) || at };
    });
    rec.subjects[subject] = { updatedAt: at, actor, actorRole, entries: clean };
    addChange(cls, date, subject, "set", clean, at);
  }

  const validDate = (d) => (dateOf(d) ? d : refuse("日期格式不正确"));

  const routes = {
    "GET /api/bootstrap": () => ({ campuses: st().site.campuses, cohorts: st().site.cohorts }),

    "GET /api/classes/options": ({ q }) => ({
      nums: Object.values(st().classes)
        .filter((c) => text(c.campus) === q.campus && text(c.cohort) === q.cohort)
        .map((c) => c.num)
        .sort((a, b) => Number(a) - Number(b)),
    }),

    "POST /api/bind/verify": ({ body }) => {
      const code = text(body.code).trim();
      let cls;
      if ("campus" in body || "cohort" in body || "num" in body) {
        cls = Object.values(st().classes).find(
          (c) => text(c.campus) === text(body.campus) && text(c.cohort) === text(body.cohort) && text(c.num) === text(body.num),
        );
        if (!cls) refuse(ERR.noClass);
        if (!code || code !== text(cls.code)) refuse(ERR.badCode);
      } else {
        cls = Object.values(st().classes).find((c) => text(c.code) && text(c.code).toUpperCase() === code.toUpperCase());
        if (!cls) refuse(ERR.badCode);
      }
      return { class: classInfo(cls) };
    },

    "POST /api/edit/verify": ({ body }) => {
      needPass(findClass(body.class), body.pass);
      return {};
    },

    "GET /api/day": ({ req, q }) => {
      const cls = findClass(q.class);
      checkCodeIfSent(req, cls);
      return dayRecord(cls, validDate(q.date));
    },

    "PUT /api/subject": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      const date = validDate(body.date);
      const subject = text(body.subject);
      if (!subject) refuse("缺少科目");
      if (!Array.isArray(body.entries)) refuse(ERR.badBody);
      const who = actorOf(req);
      setSubject(cls, date, subject, body.entries, who.actor, who.role);
      return { day: dayPart(cls, date) };
    },

    "DELETE /api/subject": ({ req, q }) => {
      const cls = findClass(q.class);
      needCode(req, cls);
      if (q.confirm !== "1") refuse("缺少确认");
      const who = actorOf(req);
      setSubject(cls, validDate(q.date), text(q.subject), [], who.actor, who.role);
      return {};
    },

    "PUT /api/order": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      const date = validDate(body.date);
      if (!Array.isArray(body.order)) refuse(ERR.badBody);
      actorOf(req);
      (cls.days[date] ||= { order: [], subjects: {} }).order = body.order.map(text);
      return { day: dayPart(cls, date) };
    },

    "GET /api/changes": ({ req, q }) => {
      const cls = findClass(q.class);
      checkCodeIfSent(req, cls);
      const since = Number(q.since) || 0;
      const maxId = cls.changes.length ? cls.changes[cls.changes.length - 1].id : 0;
      return { maxId, ackId: cls.ackId, changes: cls.changes.filter((c) => c.id > since) };
    },

    "POST /api/changes/ack": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      cls.ackId = Math.max(cls.ackId, Number(body.id) || 0);
      return {};
    },

    "GET /api/reps": ({ req, q }) => {
      const cls = findClass(q.class);
      const all = q.all === "1";
      if (all) { if (!isAdmin(req)) refuse(ERR.badAdmin); } else needCode(req, cls);
      const reps = cls.reps.filter((r) => all || r.active !== false)
        .map(({ pass, ...r }) => (void pass, r));
      return { reps };
    },

    "POST /api/reps": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      needPass(cls, body.pass);
      const bad = nameProblem(body.name);
      if (bad) refuse(bad);
      const role = bookRole(body);
      if (!role) refuse("请填写职务名称");
      const id = cls.reps.reduce((m, r) => Math.max(m, Number(r.id) || 0), 0) + 1;
      cls.reps.push({
        id, role, subject: text(body.subject), custom: text(body.custom), name: text(body.name).trim(),
        pass: text(body.pass), active: true, uses: 0, lastUsedAt: "",
      });
      return {};
    },

    "PUT /api/reps": ({ req, body }) => {
      const cls = findClass(body.class);
      if (!isAdmin(req)) refuse(ERR.badAdmin);
      const rep = cls.reps.find((r) => text(r.id) === text(body.id)) || refuse("记录不存在");
      rep.active = !!body.active;
      return {};
    },

    "DELETE /api/reps": ({ req, q }) => {
      const cls = findClass(q.class);
      if (!isAdmin(req)) refuse(ERR.badAdmin);
      cls.reps = cls.reps.filter((r) => text(r.id) !== text(q.id));
      return {};
    },

    "POST /api/reps/use": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      const rep = cls.reps.find((r) => text(r.id) === text(body.id)) || refuse("记录不存在");
      rep.uses = (Number(rep.uses) || 0) + 1;
      rep.lastUsedAt = nowIso();
      return {};
    },

    "GET /api/schedule": ({ req, q }) => {
      const cls = findClass(q.class);
      needCode(req, cls);
      return structuredClone(cls.schedule);
    },

    "PUT /api/schedule": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      needPass(cls, body.pass);
      const plain = (v) => v && typeof v === "object" && !Array.isArray(v);
      if ("grid" in body || "gridB" in body) {
        if (!plain(body.grid) || (body.gridB !== undefined && !plain(body.gridB))) refuse(ERR.badBody);
        cls.schedule.grid = body.grid;
        cls.schedule.gridB = body.gridB || {};
        return { grid: cls.schedule.grid, gridB: cls.schedule.gridB };
      }
      if ("overrides" in body) {
        if (!plain(body.overrides)) refuse(ERR.badBody);
        cls.schedule.overrides = body.overrides;
        return { overrides: cls.schedule.overrides };
      }
      if ("board" in body) {
        if (!plain(body.board)) refuse(ERR.badBody);
        cls.schedule.board = body.board;
        return { board: cls.schedule.board };
      }
      return refuse(ERR.badBody);
    },

    "GET /api/periods": ({ req, q }) => {
      const cls = findClass(q.class);
      needCode(req, cls);
      return { periods: cls.schedule.periods, remind: cls.remind, prefill: st().site.prefill };
    },

    "PUT /api/periods": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      needPass(cls, body.pass);
      if ("periods" in body) {
        if (!Array.isArray(body.periods)) refuse(ERR.badBody);
        cls.schedule.periods = body.periods;
        return { periods: cls.schedule.periods };
      }
      if ("remind" in body) {
        if (!body.remind || typeof body.remind !== "object") refuse(ERR.badBody);
        cls.remind = body.remind;
        return { remind: cls.remind };
      }
      return refuse(ERR.badBody);
    },

    "PUT /api/timetable": ({ req, body }) => {
      const cls = findClass(body.class);
      needCode(req, cls);
      const image = text(body.image);
      const prefix = "data:image/jpeg;base64,";
      if (image.length > MAX_IMAGE_TEXT) refuse("图片过大");
      if (!image.startsWith(prefix)) refuse("图片格式不正确");
      const bytes = Buffer.from(image.slice(prefix.length), "base64");
      const size = jpegSize(bytes);
      if (!size) refuse("图片格式不正确");
      const ttT = nowMs();
      const path = `/uploads/${encodeURIComponent(cls.id)}/timetable-${ttT}.jpg`;
      server.files.set(path, { type: "image/jpeg", data: bytes });
      server.uploads.push({ class: cls.id, path, width: size.width, height: size.height, bytes: bytes.length, textLength: image.length });
      cls.timetable = origin(req) + path;
      cls.ttT = ttT;
      return { timetable: cls.timetable, ttT };
    },

    "GET /api/weather": ({ req, q }) => {
      const w = st().weather;
      if (q.class && st().classes[q.class]) checkCodeIfSent(req, st().classes[q.class]);
      if (!w) return { ok: false, error: "暂无天气数据" };
      return structuredClone(w);
    },

    "GET /api/client/version": ({ req }) => {
      const v = st().version || {};
      return { version: v.version, notes: v.notes, url: absolute(req, v.url) };
    },
  };

  Object.assign(routes, portalRoutes({ st, findClass, needCode, refuse, setSubject, validDate, dayPart, ERR }));

  const wav = makeWav();

  // Non-JSON endpoints: the answer is {status, type, data}.
  async function raw(req, pathname, q) {
    if (req.method === "GET" && pathname === "/api/tts") {
      return { status: 200, type: "audio/wav", data: wav };
    }
    const icon = /^\/api\/wxicon\/([^/]*)\.svg$/.exec(pathname);
    if (req.method === "GET" && icon) {
      const code = /^\d{1,4}$/.test(icon[1]) ? icon[1] : "999";
      const dir = server.wxiconDir;
      const hit = (dir && ((await readInside(dir, `${code}.svg`)) || (await readInside(dir, "999.svg")))) || null;
      return { status: 200, type: "image/svg+xml", data: hit ? hit.data : Buffer.from(PLACEHOLDER_ICON) };
    }
    void q;
    return null;
  }

  async function handle(req, pathname, q, body) {
    const rawAnswer = await raw(req, pathname, q);
    if (rawAnswer) return rawAnswer;
    const route = routes[`${req.method} ${pathname}`];
    if (!route) return { status: 404, json: { ok: false, error: "接口不存在" } };
    try {
      const out = route({ req, q, body: body && typeof body === "object" && !Array.isArray(body) ? body : {} });
      return { status: 200, json: "ok" in out ? out : { ok: true, ...out } };
    } catch (e) {
      if (e instanceof Refusal) return { status: e.status, json: { ok: false, error: e.message } };
      throw e;
    }
  }

  return { handle, setSubject: (cls, date, subject, entries, actor = "", role = "") => setSubject(cls, date, subject, entries, actor, role), today };
}
