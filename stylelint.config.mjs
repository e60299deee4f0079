// Style sheets and the pages' inline styles run on the client's engine,
// Chromium 102 (the `browserslist` entry in package.json). doiuse flags the
// features its data knows; the lists below name the newer ones it has no
// entry for (color-mix() among them: the engine drops the whole declaration).
// Plus a few rules that catch real faults; no style rules.
export default {
  plugins: ["stylelint-no-unsupported-browser-features"],
  rules: {
    "plugin/no-unsupported-browser-features": [true, {
      severity: "error",
      // `column-gap` of grids and flex boxes reads as multi-column layout to doiuse.
      ignore: ["multicolumn"],
    }],
    "function-disallowed-list": [[
      "color-mix", "light-dark", "contrast-color", "round", "mod", "rem", "sin", "cos", "tan", "asin", "acos",
      "atan", "atan2", "pow", "sqrt", "hypot", "log", "exp", "abs", "sign", "anchor", "anchor-size",
      "linear", "calc-size", "if", "progress", "random", "sibling-index", "sibling-count", "xywh", "rect",
    ], { message: (name) => `${name}() is newer than the client's engine (Chromium 102)` }],
    "property-disallowed-list": [[
      "text-wrap", "text-wrap-mode", "text-wrap-style", "white-space-collapse", "field-sizing",
      "anchor-name", "anchor-scope", "position-anchor", "position-area", "position-try", "position-try-fallbacks",
      "position-visibility", "interpolate-size", "view-transition-name", "view-transition-class",
      "scrollbar-color", "scrollbar-width", "animation-timeline", "animation-range", "scroll-timeline",
      "view-timeline", "timeline-scope", "transition-behavior", "hyphenate-character", "initial-letter",
      "text-spacing-trim", "overlay", "ruby-align", "reading-flow", "reading-order", "offset-position",
      "text-box", "text-box-trim", "text-box-edge", "dynamic-range-limit", "math-depth", "math-style",
    ], { message: (name) => `"${name}" is newer than the client's engine (Chromium 102)` }],
    "at-rule-disallowed-list": [
      ["scope", "starting-style", "position-try", "view-transition"],
      { message: (name) => `@${name} is newer than the client's engine (Chromium 102)` },
    ],
    // An unknown pseudo-class in a selector list drops the whole rule.
    "selector-pseudo-class-disallowed-list": [
      ["popover-open", "user-valid", "user-invalid", "state", "modal", "open", "closed",
        "target-current", "active-view-transition", "active-view-transition-type"],
      { message: (name) => `${name} is newer than the client's engine (Chromium 102)` },
    ],
    "selector-pseudo-element-disallowed-list": [
      ["details-content", "picker", "picker-icon", "checkmark", "scroll-marker", "scroll-marker-group",
        "scroll-button", "column"],
      { message: (name) => `${name} is newer than the client's engine (Chromium 102)` },
    ],
    "unit-disallowed-list": [
      ["lh", "rlh", "cap", "rcap", "rex", "rch", "ric", "dvh", "dvw", "svh", "svw", "lvh", "lvw",
        "dvi", "dvb", "svi", "svb", "lvi", "lvb", "dvmin", "dvmax", "svmin", "svmax", "lvmin", "lvmax",
        "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax"],
      { message: (unit) => `"${unit}" is newer than the client's engine (Chromium 102)` },
    ],
    "color-no-invalid-hex": true,
    "function-calc-no-unspaced-operator": true,
    "property-no-unknown": true,
    "unit-no-unknown": true,
    "declaration-block-no-duplicate-properties": [true, { ignore: ["consecutive-duplicates-with-different-values"] }],
    "at-rule-no-unknown": true,
    "selector-pseudo-class-no-unknown": true,
    "selector-pseudo-element-no-unknown": true,
    "media-feature-name-no-unknown": true,
    "no-invalid-double-slash-comments": true,
    "string-no-newline": true,
  },
  overrides: [{ files: ["**/*.html"], customSyntax: "postcss-html" }],
};
