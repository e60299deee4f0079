// ======================================================================
// SITE DATA — PLACEHOLDERS. The one place that names the deploying school.
// Every value below is a stand-in, not a real school, address or number:
// a deployment replaces them here and runs
//   node tools/gen-pages.mjs && node tools/images/gen-images.mjs
// which write them into the manual, the product and download pages, the
// web-app manifest and the images. No page or prose repeats them by hand.
// ======================================================================

export const SITE = {
  // The school, as the pages and the images name it.
  school: "示例中学",
  schoolLatin: "SHILI MIDDLE SCHOOL",
  motto: ["博学", "笃行", "明德", "至善"],
  campuses: ["东校区", "西校区"],
  cohorts: ["2026 届", "2027 届", "2028 届"],
  // How many classes use the system (the product page's third figure).
  classCount: "24",
  // A class's name for the web-app manifest ("<class> · 澜课").
  className: "示例班级",
  // The site's addresses: its start page (the board), with no trailing "/".
  origin: "https://school.example",
  // Who runs the site, and its public registration line and where it links.
  operator: "示例中学信息中心",
  registration: "ICP备00000000号",
  registrationUrl: "https://beian.miit.gov.cn/",
};
