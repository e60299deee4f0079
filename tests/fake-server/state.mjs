// In-memory data of the fake school server: the default seed, seeding by deep
// merge, the school calendar and the fields the server derives for a day.

export function isoOf(d) {
  const p = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function dateOf(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso));
  return m ? new Date(+m[1], +m[2] - 1, +m[3]) : null;
}

export function addDays(iso, n) {
  const d = dateOf(iso);
  return d ? isoOf(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n)) : iso;
}

export function isSchoolDay(iso, cal) {
  const list = (v) => (Array.isArray(v) ? v : []);
  if (list(cal && cal.holidays).includes(iso)) return false;
  if (list(cal && cal.schoolDays).includes(iso)) return true;
  const d = dateOf(iso);
  const wd = d ? d.getDay() : 0;
  return wd >= 1 && wd <= 5;
}

const STANDARD_PERIODS = [
  ["第1节", "08:00", "08:45", "class"],
  ["课间1", "08:45", "08:55", "break"],
  ["第2节", "08:55", "09:40", "class"],
  ["大课间", "09:40", "10:10", "break"],
  ["第3节", "10:10", "10:55", "class"],
  ["课间3", "10:55", "11:05", "break"],
  ["第4节", "11:05", "11:50", "class"],
  ["午休", "11:50", "14:00", "lunch"],
  ["第5节", "14:00", "14:45", "class"],
  ["课间5", "14:45", "14:55", "break"],
  ["第6节", "14:55", "15:40", "class"],
  ["课间6", "15:40", "15:50", "break"],
  ["第7节", "15:50", "16:35", "class"],
  ["课后服务", "16:45", "17:30", "service"],
].map(([name, start, end, kind]) => ({ name, start, end, kind }));

const TEACHERS = {
  语文: "王老师", 数学: "李老师", 英语: "张老师", 物理: "刘老师", 化学: "陈老师",
  生物: "杨老师", 历史: "赵老师", 地理: "黄老师", 政治: "周老师", 体育: "吴老师",
};

function defaultGrid() {
  const week = [
    ["语文", "数学", "英语", "物理", "化学", "体育", "生物"],
    ["数学", "语文", "物理", "英语", "历史", "地理", "政治"],
    ["英语", "数学", "语文", "化学", "生物", "物理", "体育"],
    ["物理", "英语", "数学", "语文", "地理", "历史", "化学"],
    ["化学", "生物", "英语", "数学", "语文", "政治", "历史"],
  ];
  const grid = {};
  week.forEach((subjects, i) => {
    const day = {};
    STANDARD_PERIODS.filter((p) => p.kind === "class").forEach((p, j) => {
      day[p.name] = { s: subjects[j], t: TEACHERS[subjects[j]] || "" };
    });
    grid[String(i + 1)] = day;
  });
  return grid;
}

// Editor defaults of the class reminder configuration.
export function defaultRemind() {
  return {
    enabled: true, before: 2, sound: true, voice: false, prepare: true, start: true,
    end: true, after: true, offsetSec: 0, bellSet: "synth-a", ttsVoice: "", ttsRate: "+0%",
    maskPrepare: "", maskStart: "", maskEnd: "", maskAfter: "", overlayEndText: "",
    voiceAsOverlay: false, voicePrepare: "", voiceStart: "", voiceEnd: "", voiceAfter: "",
    afterText: "", newHwMode: "island", newHwSec: 15, showTeacherName: false,
  };
}

// A class record with every member the server keeps; seeds may give only a few.
export function classTemplate(id) {
  return {
    id, name: id, campus: "", cohort: "", num: "", code: "", editPass: "",
    timetable: "", ttT: 0,
    schedule: {
      periods: STANDARD_PERIODS.map((p) => ({ ...p })),
      grid: defaultGrid(), gridB: {}, overrides: {},
      board: { mode: "full", useWeeks: false, weekAnchor: "", classShow: "none", hideFrom: "", hideTo: "", countdown: {} },
    },
    remind: defaultRemind(),
    days: {},
    changes: [],
    ackId: 0,
    reps: [],
  };
}

export function seedClass(id, campus, cohort, num, code, editPass) {
  const grade = { 2026: "高三", 2027: "高二", 2028: "高一" }[cohort] || `${cohort}届`;
  return { ...classTemplate(id), name: `${grade}（${num}）班`, campus, cohort, num, code, editPass };
}

export function defaultState() {
  const classes = {};
  const add = (c) => { classes[c.id] = c; };
  add(seedClass("e27-1", "east", 2027, 1, "135791", "1111"));
  add(seedClass("e27-2", "east", 2027, 2, "802468", "2222"));
  add(seedClass("e27-3", "east", 2027, 3, "246810", "3333"));
  add(seedClass("e28-1", "east", 2028, 1, "112233", "4444"));
  add(seedClass("w27-1", "west", 2027, 1, "975310", "5555"));
  add(seedClass("w27-2", "west", 2027, 2, "864200", "6666"));
  return {
    site: {
      school: "示例中学",
      schoolName: "示例中学",
      footerNote: "示例中学 · 班级作业与课表",
      subjects: ["语文", "数学", "英语", "物理", "化学", "生物", "历史", "地理", "政治", "体育"],
      campuses: [{ id: "east", name: "东校区" }, { id: "west", name: "西校区" }],
      // 2026 has no classes on purpose: the binding dialog's empty class list.
      cohorts: [2026, 2027, 2028],
      adminPass: "admin-pass",
      calendar: { holidays: [], schoolDays: [] },
      holidayNames: {},
      prefill: STANDARD_PERIODS.map((p) => ({ ...p })),
    },
    classes,
    weather: {
      ok: true,
      name: "示例市",
      loc: { source: "ip", city: "示例市" },
      now: {
        icon: "101", temp: "23", text: "多云", feels: "24", humidity: "61", dew: "15",
        windDir: "东南风", windScale: "3", obsTime: "2026-05-11T08:00+08:00",
      },
      hours: [
        { time: "2026-05-11T09:00+08:00", icon: "101", temp: "24" },
        { time: "2026-05-11T10:00+08:00", icon: "100", temp: "25" },
        { time: "2026-05-11T11:00+08:00", icon: "305", temp: "24" },
      ],
      days: [
        { date: "2026-05-11", iconDay: "101", textDay: "多云", min: "17", max: "26" },
        { date: "2026-05-12", iconDay: "305", textDay: "小雨", min: "16", max: "22" },
        { date: "2026-05-13", iconDay: "100", textDay: "晴", min: "15", max: "27" },
      ],
      warning: [],
    },
    version: { version: "0.1.1", notes: "", url: "/download/tessly-setup.exe" },
  };
}

const isPlain = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// Objects merge member by member, arrays and scalars replace, null deletes.
export function deepMerge(target, patch) {
  if (!isPlain(patch)) return target;
  for (const [k, v] of Object.entries(patch)) {
    if (v === null) delete target[k];
    else if (isPlain(v) && isPlain(target[k])) deepMerge(target[k], v);
    else target[k] = structuredClone(v);
  }
  return target;
}

// Seeded classes get every member a full class record has.
export function normalizeClasses(state) {
  for (const [id, c] of Object.entries(state.classes || {})) {
    const full = deepMerge(classTemplate(id), c);
    full.id = id;
    state.classes[id] = full;
  }
}

export function campusName(state, campus) {
  const hit = (state.site.campuses || []).find((c) => c && c.id === campus);
  return hit ? String(hit.name) : "";
}

const hasHomework = (rec) =>
  !!rec && rec.subjects && Object.values(rec.subjects).some((s) => s && Array.isArray(s.entries) && s.entries.length > 0);

// The run of consecutive non-school days around a date, when longer than one day.
export function homeworkPeriod(state, cls, iso) {
  const cal = state.site.calendar || {};
  if (!dateOf(iso) || isSchoolDay(iso, cal)) return null;
  let first = iso;
  let last = iso;
  for (let i = 0; i < 60 && !isSchoolDay(addDays(first, -1), cal); i++) first = addDays(first, -1);
  for (let i = 0; i < 60 && !isSchoolDay(addDays(last, 1), cal); i++) last = addDays(last, 1);
  const dates = [];
  for (let d = first; d <= last; d = addDays(d, 1)) dates.push(d);
  if (dates.length <= 1) return null;
  const names = state.site.holidayNames || {};
  const holidays = Array.isArray(cal.holidays) ? cal.holidays : [];
  const named = dates.map((d) => names[d]).find(Boolean);
  const weekend = dates.every((d) => [0, 6].includes(dateOf(d).getDay()) && !holidays.includes(d));
  const merged = {};
  for (const d of dates) {
    const rec = cls.days[d];
    if (!rec || !rec.subjects) continue;
    for (const [name, subj] of Object.entries(rec.subjects)) {
      if (!subj || !Array.isArray(subj.entries)) continue;
      for (const e of subj.entries) {
        (merged[name] ||= []).push({
          ...e, at: e.at || subj.updatedAt || "", on: d, actor: subj.actor || "", actorRole: subj.actorRole || "",
        });
      }
    }
  }
  return {
    days: dates.length, dates, anchor: dates[0],
    title: named || (weekend ? "周末" : "假期"),
    kind: weekend ? "weekend" : "holiday",
    merged,
  };
}

export function nextWithHomework(cls, today) {
  for (let i = 1; i <= 60; i++) {
    const d = addDays(today, i);
    if (hasHomework(cls.days[d])) return d;
  }
  return null;
}

export function dayPart(cls, iso) {
  const rec = cls.days[iso] || {};
  return { order: Array.isArray(rec.order) ? rec.order : [], subjects: rec.subjects || {} };
}
