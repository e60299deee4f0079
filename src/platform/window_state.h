#pragma once
// The remembered geometry of the main window (".window-state.json"): read at
// creation, written atomically when the program ends.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "core/result.h"

namespace tessly {

struct WindowState {
    // Logical pixels of the restored (not maximized) window.
    int x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
    bool visible = true;
    bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowState>;

// Unreadable text gives no states; a malformed entry is skipped.
WindowStates parse_window_states(std::string_view text);
std::string serialize_window_states(const WindowStates& states);

// Where a remembered rectangle comes back, given the screens' work areas: the
// whole of it inside the work area of the screen it overlaps most (cut to
// that area's size, then moved in as little as it takes), so a rectangle
// that fits is kept exactly; one that lies on no screen is centred on the
// first. All rectangles in the same units.
platform::Rect place_on_screens(platform::Rect rect, const std::vector<platform::Rect>& screens);

// The states in the file; none when it is missing, unreadable or no regular file.
WindowStates read_window_states(const std::filesystem::path& file) noexcept;

// Writes the file through a temporary file and a rename (creating its folder);
// the error says why it failed.
Status write_window_states(const std::filesystem::path& file, const WindowStates& states) noexcept;

// How a window comes up at creation. One built hidden stays hidden; one built
// visible is shown at every start, in its remembered maximized or full-screen
// state, even when it was hidden as the program last ended (else a closed
// `main` would never come back by itself).
enum class ShowAs { Hidden, Normal, Maximized, FullScreen };
ShowAs show_at_creation(bool visible_by_spec, const WindowState* remembered);

}  // namespace tessly
