/*
 * Converts the per-label map of remembered window geometry to and from indented JSON, reads and
 * writes it as a file, and decides where and how a window comes back. Parsing keeps only entries
 * with four integer coordinates and positive sizes. Reading and writing catch every exception, so
 * a bad file or a failed write never throws to the caller. place_on_screens and show_at_creation
 * are pure decisions that the caller applies.
 */
#include "platform/window_state.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/json_io.h"

namespace tessly {

using nlohmann::json;

WindowStates parse_window_states(std::string_view text) {
    WindowStates out;
    // Text that nests_deeper reports as too deep is refused before parsing and gives no states.
    if (json_io::nests_deeper(text)) return out;
    // The non-throwing parse: bad text gives a discarded value instead of an exception.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return out;
    for (auto& [label, v] : j.items()) {
        if (!v.is_object()) continue;
        auto num = [&](const char* k) -> std::optional<int> {
            auto it = v.find(k);
            // Only integers count: 10.5 or "10" makes the key missing, and the entry is then
            // skipped.
            if (it == v.end() || !it->is_number_integer()) return std::nullopt;
            return it->get<int>();
        };
        auto flag = [&](const char* k, bool dflt) {
            auto it = v.find(k);
            // A flag of the wrong type takes its default rather than dropping the entry.
            return it != v.end() && it->is_boolean() ? it->get<bool>() : dflt;
        };
        auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
        // A zero or negative width or height drops the entry.
        if (!x || !y || !w || !h || *w <= 0 || *h <= 0) continue;
        out[label] = WindowState{*x, *y, *w, *h, flag("maximized", false), flag("visible", true),
                                 flag("fullscreen", false)};
    }
    return out;
}

std::string serialize_window_states(const WindowStates& states) {
    json j = json::object();
    for (const auto& [label, s] : states)
        j[label] = {{"x", s.x},         {"y", s.y},
                    {"width", s.width}, {"height", s.height},
                    {"maximized", s.maximized}, {"visible", s.visible},
                    {"fullscreen", s.fullscreen}};
    return j.dump(2);
}

platform::Rect place_on_screens(platform::Rect r, const std::vector<platform::Rect>& screens) {
    if (screens.empty()) return r;
    // The screen it overlaps most (the first on a tie); none at all: the first.
    const platform::Rect* best = &screens.front();
    // With front() preselected and the best area at zero, a rectangle that overlaps no screen
    // keeps the first screen and best_area stays 0.
    long long best_area = 0;
    for (const auto& s : screens) {
        long long ix = std::max<long long>(r.x, s.x);
        long long iy = std::max<long long>(r.y, s.y);
        // Computed in 64 bits so x + width cannot overflow. Example: r = (0,0,100,100) and s =
        // (50,50,200,200) give ix = iy = 50 and ax = ay = 100, an area of 2500. The strict > keeps
        // the earlier screen on a tie.
        long long ax = std::min<long long>(r.x + (long long)r.width, s.x + (long long)s.width);
        long long ay = std::min<long long>(r.y + (long long)r.height, s.y + (long long)s.height);
        if (ax > ix && ay > iy && (ax - ix) * (ay - iy) > best_area) {
            best_area = (ax - ix) * (ay - iy);
            best = &s;
        }
    }
    const auto& s = *best;
    // Cutting to the screen's size first keeps the clamp below valid, since start + length - size
    // is then never below start.
    r.width = std::min(r.width, s.width);
    r.height = std::min(r.height, s.height);
    if (best_area == 0) {
        // Example: a 400-wide rectangle on a 1920-wide screen at x 0 goes to x 760.
        r.x = s.x + static_cast<std::int32_t>((s.width - r.width) / 2);
        r.y = s.y + static_cast<std::int32_t>((s.height - r.height) / 2);
        return r;
    }
    // Moved in no further than it takes: a rectangle that fits stays put.
    auto into = [](long long pos, long long size, long long start, long long length) {
        // Example: pos 1800 and size 400 on a screen spanning 0 to 1920 give an upper bound of
        // 1520, so x becomes 1520, while pos 100 stays 100.
        return static_cast<std::int32_t>(std::clamp(pos, start, start + length - size));
    };
    r.x = into(r.x, r.width, s.x, s.width);
    r.y = into(r.y, r.height, s.y, s.height);
    return r;
}

WindowStates read_window_states(const std::filesystem::path& file) noexcept {
    try {
        auto text = read_regular_file(file);
        return text ? parse_window_states(*text) : WindowStates{};
    } catch (...) {
        return {};
    }
}

Status write_window_states(const std::filesystem::path& file, const WindowStates& states) noexcept {
    try {
        std::error_code ec;
        // A failure to create the folder is ignored here; the atomic replace then reports the
        // failure.
        std::filesystem::create_directories(file.parent_path(), ec);
        return replace_file_atomically(file, serialize_window_states(states));
    } catch (...) {
        // Any exception becomes a fixed error text instead of escaping the noexcept function.
        return error("写入失败");
    }
}

ShowAs show_at_creation(bool visible_by_spec, const WindowState* remembered) {
    if (!visible_by_spec) return ShowAs::Hidden;
    if (!remembered) return ShowAs::Normal;
    // Full screen outranks maximized when both are stored. The remembered visible flag is not
    // consulted.
    if (remembered->fullscreen) return ShowAs::FullScreen;
    if (remembered->maximized) return ShowAs::Maximized;
    return ShowAs::Normal;
}

}  // namespace tessly
