// A whole school for the back office, laid around the server's today: 240
// classes over two campuses and three cohorts of different sizes, 30 days of
// homework, an operation log of two weeks, this year's statutory calendar
// with a summer break, and a signature book. The same today always gives the same data.
//   seedManageFixture(fake, {schoolToday})   schoolToday: today counts as a school day
import { addDays, isSchoolDay, classTemplate } from "./state.mjs";
import { builtinStatutory, localStamp, SYNC_SOURCE, MANUAL_SOURCE } from "./manage.mjs";

export const FIXTURE_CLASSES = 240;

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const GRADE = { 2026: "高三", 2027: "高二", 2028: "高一" };
// Classes per campus and cohort: 120 a campus.
const COHORT_SIZE = { 2026: 38, 2027: 40, 2028: 42 };

const WORK = {
  语文: ["《赤壁赋》全文背诵", "阅读理解专练两篇", "周记一篇，不少于 600 字"],
  数学: ["练习册 P23–P25", "导数综合题 5 道", "周测卷订正"],
  英语: ["Unit 5 单词听写准备", "完形填空两篇", "书面表达：A Letter of Advice"],
  物理: ["课时练 12、13", "电磁感应实验报告", "错题整理"],
  化学: ["有机推断专题 4 题", "实验方案设计一份", "课本 P58 习题"],
  生物: ["遗传图解练习", "必修二第三章复习提纲"],
  历史: ["材料题两道", "整理近代史时间轴"],
  地理: ["等高线判读练习", "区域地理填图"],
  政治: ["哲学原理辨析题", "时政热点摘抄"],
  体育: ["跳绳 300 个"],
};
// How often each subject sets homework.
const SUBJECT_WEIGHTS = [["数学", 14], ["语文", 12], ["英语", 12], ["物理", 9], ["化学", 8], ["生物", 6], ["历史", 5], ["地理", 5], ["政治", 4], ["体育", 1]];
const SUBJECTS = Object.keys(WORK);

// When homework is set during the day: a noon and an after-school peak.
const HOUR_WEIGHTS = [[7, 1], [8, 2], [9, 2], [10, 3], [11, 4], [12, 8], [13, 5], [14, 3], [15, 4], [16, 7], [17, 11], [18, 9], [19, 6], [20, 4], [21, 2], [22, 1]];

const ACTIONS = [
  ["homework.set", 50], ["homework.edit", 8], ["homework.clear", 3], ["bind.ok", 6], ["bind.fail", 2],
  ["edit.ok", 10], ["edit.fail", 3], ["notice.ack", 6], ["timetable.upload", 3], ["order.set", 2],
  ["rep.add", 2], ["teacher.copy", 2], ["schedule.set", 1], ["periods.set", 1], ["manage.code", 1],
  ["manage.editpass", 1], ["manage.auth.fail", 1],
];

const SURNAMES = "王李张刘陈杨赵黄周吴徐孙马朱胡郭何高林罗";
const GIVEN = ["子涵", "雨桐", "浩然", "思远", "一诺", "欣怡", "宇轩", "梓萱", "俊杰", "佳怡", "明轩", "诗琪"];

function weighted(rng, pairs) {
  const total = pairs.reduce((s, [, w]) => s + w, 0);
  let r = rng() * total;
  for (const [v, w] of pairs) { if ((r -= w) < 0) return v; }
  return pairs[pairs.length - 1][0];
}

const pick = (rng, list) => list[Math.floor(rng() * list.length)];

function atOf(iso, hour, minute) {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(y, m - 1, d, hour, minute).getTime();
}

export function seedManageFixture(fake, { schoolToday = false } = {}) {
  const today = fake.today();
  const year = Number(today.slice(0, 4));
  const rng = mulberry32(Number(today.replace(/-/g, "")));
  const state = fake.state;

  // Calendar: this year's statutory days, a summer break, and today when asked.
  const holidays = [];
  const schoolDays = [];
  const names = {};
  const sources = {};
  for (const e of builtinStatutory(year) || []) {
    (e.off ? holidays : schoolDays).push(e.date);
    names[e.date] = e.name;
    sources[e.date] = SYNC_SOURCE;
  }
  for (let d = `${year}-07-11`; d <= `${year}-08-31`; d = addDays(d, 1)) {
    holidays.push(d);
    names[d] = "暑假";
    sources[d] = MANUAL_SOURCE;
  }
  if (schoolToday) {
    holidays.splice(0, holidays.length, ...holidays.filter((d) => d !== today));
    if (!schoolDays.includes(today)) schoolDays.push(today);
  }
  const calendar = { holidays: holidays.sort(), schoolDays: schoolDays.sort() };
  fake.seed({ site: { calendar, holidayNames: names, calendarSources: sources } });

  // Classes: the seeded ones keep their codes and passwords.
  const ids = [];
  const usedCodes = new Set(Object.values(state.classes).map((c) => String(c.code)));
  for (const campus of ["east", "west"]) {
    for (const cohort of [2026, 2027, 2028]) {
      for (let num = 1; num <= COHORT_SIZE[cohort]; num++) {
        const id = `${campus[0]}${cohort % 100}-${num}`;
        ids.push(id);
        const cls = state.classes[id] || classTemplate(id);
        if (!state.classes[id]) {
          let code;
          do code = String(100000 + Math.floor(rng() * 900000)); while (usedCodes.has(code));
          usedCodes.add(code);
          Object.assign(cls, { name: `${GRADE[cohort]}（${num}）班`, campus, cohort, num, code, editPass: String(1000 + Math.floor(rng() * 9000)) });
          state.classes[id] = cls;
        }
        const uploaded = rng() < 0.72;
        cls.timetable = uploaded ? `/uploads/${id}/timetable.jpg` : "";
        cls.ttT = uploaded ? 1 : 0;
        cls.ackId = rng() < 0.82 ? 1 : 0;
      }
    }
  }

  // Homework of the last 30 days; a few classes have been silent this week.
  const silent = new Set();
  while (silent.size < 14) silent.add(pick(rng, ids));
  const activity = Object.fromEntries(ids.map((id) => [id, 0.35 + 0.6 * rng()]));
  for (let d = addDays(today, -29); d <= today; d = addDays(d, 1)) {
    if (!isSchoolDay(d, calendar)) continue;
    const thisWeek = d >= addDays(today, -6);
    for (const id of ids) {
      if ((thisWeek && silent.has(id)) || rng() >= activity[id]) continue;
      const subjects = {};
      const count = 1 + Math.floor(rng() * 4);
      for (let i = 0; i < count; i++) {
        const subject = weighted(rng, SUBJECT_WEIGHTS);
        const at = new Date(atOf(d, weighted(rng, HOUR_WEIGHTS), Math.floor(rng() * 60))).toISOString();
        const entries = [];
        for (let n = rng() < 0.4 ? 2 : 1; n > 0; n--) entries.push({ k: "", t: "", x: pick(rng, WORK[subject]), r: "", s: null, at });
        subjects[subject] = { updatedAt: at, actor: `${pick(rng, [...SURNAMES])}老师`, actorRole: "", entries };
      }
      state.classes[id].days[d] = { order: [], subjects };
    }
  }

  // Two weeks of the operation log, oldest first.
  const nowMs = fake.now();
  const stamps = [];
  for (let i = 0; i < 420; i++) {
    const dayBack = Math.floor(rng() * 14);
    const d = addDays(today, -dayBack);
    const ms = atOf(d, weighted(rng, HOUR_WEIGHTS), Math.floor(rng() * 60)) + Math.floor(rng() * 60000);
    if (ms <= nowMs) stamps.push(ms);
  }
  stamps.sort((a, b) => a - b);
  state.manage = {
    logs: stamps.map((ms, i) => {
      const action = weighted(rng, ACTIONS);
      const classId = action.startsWith("manage.auth") ? "" : pick(rng, ids);
      const subject = pick(rng, SUBJECTS);
      const rep = rng() < 0.5;
      const person = `${pick(rng, [...SURNAMES])}${pick(rng, GIVEN)}`;
      const homework = action.startsWith("homework.");
      const failed = action.endsWith(".fail");
      return {
        id: i + 1,
        action,
        classId,
        status: action === "manage.auth.fail" ? 401 : failed ? 403 : 200,
        at: localStamp(ms),
        ip: `10.12.${Math.floor(rng() * 8)}.${10 + Math.floor(rng() * 200)}`,
        actor: action.startsWith("manage.") && !failed ? "管理员" : homework || action.startsWith("edit") || action === "order.set"
          ? (rep ? person : `${pick(rng, [...SURNAMES])}老师`) : "",
        role: homework && rep ? `${subject}课代表` : "",
        detail: homework ? `${subject} ${localStamp(ms).slice(0, 10)} · ${1 + Math.floor(rng() * 3)} 条`
          : action === "bind.fail" ? "班级码不正确" : action === "edit.fail" ? "编辑密码不正确"
            : action === "manage.auth.fail" ? "口令错误" : "",
      };
    }),
    statutory: {},
  };

  // A signature book with a switched-off name.
  const book = state.classes["e27-3"];
  if (book) {
    const used = (h) => localStamp(nowMs - h * 3600000);
    book.reps = [
      { id: 1, role: "数学课代表", subject: "数学", custom: "", name: "李华", pass: "", active: true, uses: 42, lastUsedAt: used(20) },
      { id: 2, role: "英语课代表", subject: "英语", custom: "", name: "陈思远", pass: "", active: true, uses: 17, lastUsedAt: used(44) },
      { id: 3, role: "物理课代表", subject: "物理", custom: "", name: "周一诺", pass: "", active: false, uses: 5, lastUsedAt: used(400) },
      { id: 4, role: "学习委员", subject: "", custom: "学习委员", name: "王欣怡", pass: "", active: true, uses: 0, lastUsedAt: "" },
    ];
  }
  return fake;
}
