// A small model of the client's settings side for client-mode page tests:
// `client_state` and `client_action` answered from in-memory settings with the
// client's value rules, clamps, 32-bit opacity and error texts. Events the
// actions would send are recorded, not delivered.
//
//   const model = clientModel({ settings: { widget_dock: 9 }, monitors: [...] });
//   await openClient("settings.html", { label: "settings", answers: model.answers });
//   model.settings.widget_opacity, model.events, model.fail("autostart", "…")
import { ShellStub } from "./shell.mjs";

export const DEFAULT_SETTINGS = Object.freeze({
  show_widget_on_start: false,
  widget_opacity: 1,
  tts_voice: "",
  tts_rate: "",
  remind: {},
  click_through: true,
  widget_dock: 1,
  widget_anim: 1,
  widget_fade: true,
  widget_autohide: false,
  widget_winw: 0,
  widget_layout: null,
});

const REMIND_KEYS = ["enabled", "before", "start", "end", "sound", "voice", "volume", "prepare"];

// Value rules of the actions.
const flag = (v) => v === true;
const text = (v) => (typeof v === "string" ? v : "");
const whole = (v, dflt) => (typeof v === "number" && Number.isInteger(v) ? v : dflt);
const index = (v) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 0);
const number = (v, dflt) => (typeof v === "number" ? v : dflt);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function clientModel(opts = {}) {
  const model = {
    settings: { ...structuredClone(DEFAULT_SETTINGS), ...structuredClone(opts.settings || {}) },
    widgetExists: opts.widgetExists !== false,
    widgetVisible: !!opts.widgetVisible,
    autostart: !!opts.autostart,
    monitors: opts.monitors || [{ index: 0, label: "显示器 1 · 1920×1080", current: true }],
    server: opts.server || "https://school.example",
    version: opts.version || "0.1.1",
    events: [],
    failures: new Map(),
    fail(action, textOf) { this.failures.set(action, textOf); return this; },

    state() {
      const s = this.settings;
      const out = {
        autostart: this.autostart,
        build: "2026-09-29 20:22",
        clickThrough: s.click_through,
        logPath: "/home/teacher/.local/share/com.orvk.qvl/logs/qvl-desktop.log",
        monitors: this.widgetExists ? structuredClone(this.monitors) : [],
        remindLocal: structuredClone(s.remind),
        server: this.server,
        showWidgetOnStart: s.show_widget_on_start,
        ttsRate: s.tts_rate,
        ttsVoice: s.tts_voice,
        version: this.version,
        widgetAnim: s.widget_anim,
        widgetAutohide: s.widget_autohide,
        widgetDock: s.widget_dock,
        widgetFade: s.widget_fade,
        widgetLayout: structuredClone(s.widget_layout),
        // The stored 32-bit float, widened: 0.85 reads 0.8500000238418579.
        widgetOpacity: Number.isFinite(s.widget_opacity) ? Math.fround(s.widget_opacity) : null,
        widgetVisible: this.widgetExists && this.widgetVisible,
      };
      return out;
    },

    emit(event, payload, ...labels) {
      for (const label of labels) this.events.push({ event, label, payload: structuredClone(payload) });
    },

    act(action, value) {
      if (this.failures.has(action)) return rejection(this.failures.get(action));
      const s = this.settings;
      switch (action) {
        case "tts_rate": s.tts_rate = text(value); this.emit("client://tts-rate", s.tts_rate, "main", "widget"); break;
        case "tts_voice": s.tts_voice = text(value); this.emit("client://tts", s.tts_voice, "main", "widget"); break;
        case "open_log": case "notify_test": case "open_settings": break;
        case "autostart": this.autostart = flag(value); break;
        case "remind_set": {
          const v = value && typeof value === "object" ? value : {};
          const key = typeof v.key === "string" ? v.key : "";
          if (!REMIND_KEYS.includes(key)) return rejection(`不支持的提醒项：${key}`);
          if (v.value === undefined || v.value === null) delete s.remind[key];
          else s.remind[key] = structuredClone(v.value);
          this.emit("client://remind", s.remind, "main", "widget");
          break;
        }
        case "widget_show": this.widgetVisible = flag(value); break;
        case "widget_dock": s.widget_dock = clamp(whole(value, 1), 0, 5); break;
        case "widget_anim": s.widget_anim = clamp(whole(value, 1), 0, 2); this.emit("client://anim", s.widget_anim, "widget"); break;
        case "widget_fade": s.widget_fade = flag(value); this.emit("client://widget-fade", s.widget_fade, "widget"); break;
        case "click_through":
          s.click_through = flag(value);
          if (!this.widgetExists) return rejection("悬浮窗尚未创建");
          break;
        case "widget_center": break;
        case "widget_resize": this.emit("client://winw", 1920, "widget"); break;
        case "widget_layout":
          s.widget_layout = value === undefined ? null : structuredClone(value);
          this.emit("client://widget-layout", s.widget_layout, "widget");
          break;
        case "widget_monitor": {
          if (!this.widgetExists) return rejection("悬浮窗尚未创建");
          const named = typeof value === "number" ? value : index(value);
          if (named !== index(value) || named >= this.monitors.length) return rejection("没有这块显示器");
          break;
        }
        case "widget_opacity": {
          const v = Math.fround(clamp(number(value, 1), 0.3, 1));
          s.widget_opacity = v;
          // Sent in its shortest 32-bit form.
          this.emit("client://widget-opacity", shortestFloat32(v), "widget");
          break;
        }
        case "widget_autohide":
          s.widget_autohide = flag(value);
          if (!s.widget_autohide) this.widgetVisible = this.widgetExists;
          this.emit("client://widget-autohide", s.widget_autohide, "widget");
          break;
        case "show_widget_on_start": s.show_widget_on_start = flag(value); break;
        default: return rejection(`未知动作：${action}`);
      }
      return this.state();
    },
  };
  // Scripted answers for openClient (or shell.answer).
  model.answers = {
    client_state: () => model.state(),
    client_action: (args) => model.act(args && args.action, args ? args.value : undefined),
  };
  return model;
}

const rejection = (textOf) => ShellStub.rejection(textOf);

// The shortest decimal that reads back as the same 32-bit float (0.85f → 0.85).
export function shortestFloat32(v) {
  for (let p = 1; p <= 9; p++) {
    const t = Number(v.toPrecision(p));
    if (Math.fround(t) === v) return t;
  }
  return v;
}
