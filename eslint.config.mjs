// Page scripts run on the client's engine, Chromium 102 (the `browserslist`
// entry in package.json). The parser refuses syntax newer than ES2022; compat
// flags web and language globals the engine lacks; es-x flags the newer
// built-in methods compat cannot see on a value of unknown type. Plus a few
// rules that catch real faults; no style rules.
import compat from "eslint-plugin-compat";
import esx from "eslint-plugin-es-x";
import globals from "globals";

const newerThanEngine = Object.fromEntries(
  ["es2023", "es2024", "es2025", "esnext"]
    .flatMap((v) => Object.entries(esx.configs[`flat/no-new-in-${v}`].rules))
    // Without types, iterator helpers cannot be told from the array methods
    // of the same names; the global `Iterator` is still refused.
    .filter(([name]) => !name.startsWith("es-x/no-iterator-prototype-")),
);
Object.assign(newerThanEngine, {
  // Already in Chromium 102.
  "es-x/no-array-prototype-findlast-findlastindex": "off",
  "es-x/no-hashbang": "off",
  "es-x/no-atomics-waitasync": "off",
});

export default [
  {
    // The probe scripts run in the client's pages too.
    files: ["web/**/*.js", "src/diagnostics/probes/*.js"],
    ignores: ["web/app/assets/wxicons.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: { ...globals.browser, module: "readonly" },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { compat, "es-x": esx },
    settings: { lintAllEsApis: true, "es-x": { aggressive: true } },
    rules: {
      "compat/compat": "error",
      ...newerThanEngine,
      "no-undef": "error",
      "no-dupe-keys": "error",
      "no-dupe-args": "error",
      "no-dupe-else-if": "error",
      "no-duplicate-case": "error",
      "no-unreachable": "error",
      "no-self-assign": "error",
      "no-unsafe-finally": "error",
      "no-unsafe-negation": "error",
      "use-isnan": "error",
      "valid-typeof": "error",
      "no-redeclare": "error",
    },
  },
];
