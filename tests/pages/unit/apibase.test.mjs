import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const { isSiteLocal, isDownload, localPath, withBase, newerThan } = createRequire(import.meta.url)("../../../web/app/assets/apibase.js");

test("newerThan", () => {
  const cases = [
    ["0.2", "0.1.1", true], ["0.1.1", "0.1.1.0", false], ["0.1.10", "0.1.9", true], ["0.1.9", "0.1.10", false],
    ["0.2.0", "0.1.1", true], ["0.1.1", "0.1.1", false], ["1.0-beta", "0.9", true], ["1.0", "1.0-beta", false],
    ["v2", "1", false], ["", "0", false], [undefined, "0.1", false], ["0.0.1", undefined, true], ["1..2", "1.0.1", true],
  ];
  for (const [a, b, want] of cases) assert.equal(newerThan(a, b), want, `${a} vs ${b}`);
});

test("isSiteLocal and isDownload", () => {
  const local = ["timetable.html", "/app/manual.html", "./x", "../y", "sub/", "?q=1", "download.html"];
  const foreign = [
    "", "#top", "http://a/", "HTTPS://a/", "mailto:x@y", "tel:1", "data:text/html,x", "JavaScript:alert(1)",
    // Beyond the fixed list: any scheme and scheme-relative addresses name another origin.
    "//evil.example/x", "\\\\evil.example/x", "/\\evil.example", "ftp://a/", "file:///etc/passwd", "qvl://app/x",
    " javascript:alert(1)", "java\tscript:alert(1)", "\n//evil.example",
  ];
  for (const a of local) assert.equal(isSiteLocal(a), true, JSON.stringify(a));
  for (const a of foreign) assert.equal(isSiteLocal(a), false, JSON.stringify(a));
  assert.equal(isSiteLocal(null), false);
  assert.deepEqual(["/download/x.exe", "/download/", "download/x", "/downloads/x"].map(isDownload), [true, true, false, false]);
});

test("localPath resolves against the page address", () => {
  const page = "qvl://app/app/index.html?d=2026-05-11";
  const cases = [
    ["timetable.html", "app/timetable.html"], ["timetable.html?x=1#y", "app/timetable.html"], ["sub/", "app/sub/index.html"],
    ["/", "index.html"], ["/manual", "manual"], ["../settings.html", "settings.html"], ["课程表.html", "app/%E8%AF%BE%E7%A8%8B%E8%A1%A8.html"],
  ];
  for (const [addr, want] of cases) assert.equal(localPath(addr, page), want, addr);
  assert.equal(localPath("timetable.html", "http://127.0.0.1:9/app/t.html"), "app/timetable.html");
  assert.equal(localPath("x", "not a url"), null);
});

test("withBase prefixes bare paths only", () => {
  const base = "http://127.0.0.1:47380";
  const cases = [
    ["/api/day?class=a", `${base}/api/day?class=a`], ["api/day", "api/day"], ["//evil.example/api", "//evil.example/api"],
    ["https://x/api", "https://x/api"], ["/\\evil.example", "/\\evil.example"],
  ];
  for (const [input, want] of cases) assert.equal(withBase(base, input), want, input);
  const req = { url: "/api/x" };
  assert.equal(withBase(base, req), req);
});
