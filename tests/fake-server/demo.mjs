// Demo data set of the fake school server, laid around a given day: the seeded
// campuses and classes, homework for the demo class on the school days of the
// week before and after that day, weather for that day and a countdown. Used
// by `./scripts/run.sh` (a demo school when no server is configured) and by
// tools/shoot-board.mjs (the screenshots in docs/).
import { addDays, dateOf, isSchoolDay } from "./state.mjs";

export const DEMO_CLASS = "e27-3";
// The class code the README publishes for binding the demo class.
export const DEMO_CODE = "246810";
// Edit passwords of the demo school: six digits, as the teacher portal's hint
// says. (The tests' seed keeps its short ones.)
export const DEMO_PASS = "135246";
const DEMO_PASSES = {
  "e27-1": "111357", "e27-2": "222468", [DEMO_CLASS]: DEMO_PASS,
  "e28-1": "444680", "w27-1": "555791", "w27-2": "666802",
};

const HOMEWORK = [
  [["语文", "王老师", "", [{ k: "背诵", x: "《出师表》第 1–3 段，明早抽背", r: "注意“临表涕零”的字音" }]],
   ["数学", "李华", "数学课代表", [{ k: "练习册", t: "第三章 函数的单调性", x: "P12–P15 全部习题" }, { x: "预习 3.2 节，标出不懂的例题" }]],
   ["英语", "张老师", "", [{ x: "Unit 3 单词听写准备（Section A 全部）" }, { k: "作文", x: "My Weekend，不少于 80 词" }]],
   ["物理", "刘老师", "", [{ k: "试卷", x: "力学单元测试卷（一），订正错题并写出思路" }]],
   ["化学", "陈老师", "", [{ x: "整理氧化还原反应笔记" }]]],
  [["数学", "李老师", "", [{ k: "练习册", x: "P16–P18 第 1–12 题" }]],
   ["英语", "张老师", "", [{ k: "阅读", x: "完形填空两篇（学案第 5 页）" }]],
   ["生物", "杨老师", "", [{ x: "画出细胞有丝分裂各时期示意图" }]]],
  [["语文", "王老师", "", [{ k: "作文", t: "议论文", x: "以“坚持”为题，不少于 800 字" }]],
   ["物理", "刘老师", "", [{ k: "练习册", x: "牛顿第二定律 课时练 1、2" }]],
   ["历史", "赵老师", "", [{ x: "复习第四单元，整理时间轴" }]]],
  [["数学", "李老师", "", [{ k: "试卷", x: "周测卷订正，错题抄到错题本" }]],
   ["化学", "陈老师", "", [{ k: "练习册", x: "第二节 离子反应 基础练" }]],
   ["地理", "黄老师", "", [{ x: "预习“大气环流”，完成导学案" }]]],
];

const at = (iso, h, m) => {
  const d = dateOf(iso);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), h, m).toISOString();
};

function dayRecord(iso, list) {
  const subjects = {};
  list.forEach(([subject, actor, actorRole, entries], i) => {
    const t = at(iso, 7, 5 + i * 7);
    subjects[subject] = {
      updatedAt: t, actor, actorRole,
      entries: entries.map((e) => ({ k: "", t: "", x: "", r: "", s: null, ...e, at: t })),
    };
  });
  return { order: [], subjects };
}

function weather(today) {
  const hour = (h) => `${today}T${String(h).padStart(2, "0")}:00+08:00`;
  const icons = [["101", "多云"], ["305", "小雨"], ["100", "晴"]];
  return {
    ok: true,
    name: "示例市",
    loc: { source: "ip", city: "示例市" },
    now: {
      icon: "101", temp: "23", text: "多云", feels: "24", humidity: "61", dew: "15",
      windDir: "东南风", windScale: "3", obsTime: hour(8),
    },
    hours: [9, 10, 11, 12, 13, 14].map((h, i) => ({ time: hour(h), icon: ["101", "100", "100", "101", "305", "305"][i], temp: String(24 + (i % 3)) })),
    days: icons.map(([icon, text], i) => ({ date: addDays(today, i), iconDay: icon, textDay: text, min: String(16 + i), max: String(25 - i) })),
    warning: [],
  };
}

// A seed patch (see `fake.seed`) for a server whose today is `today` (YYYY-MM-DD).
export function demoSeed(today) {
  const days = {};
  let n = 0;
  for (let i = -7; i <= 7; i++) {
    const iso = addDays(today, i);
    // Today always has homework, so a weekend shows its period with entries.
    if (i === 0) days[iso] = dayRecord(iso, HOMEWORK[0]);
    else if (isSchoolDay(iso, {})) days[iso] = dayRecord(iso, HOMEWORK[1 + (n++ % (HOMEWORK.length - 1))]);
  }
  const classes = {};
  for (const [id, editPass] of Object.entries(DEMO_PASSES)) classes[id] = { editPass };
  Object.assign(classes[DEMO_CLASS], {
    code: DEMO_CODE,
    days,
    schedule: { board: { countdown: { name: "期中考试", date: addDays(today, 38) } } },
  });
  return {
    classes,
    weather: weather(today),
  };
}
