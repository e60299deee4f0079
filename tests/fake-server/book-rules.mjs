// Server-side rules of the signature book: the real-name rule and the role
// text a new row signs with.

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
