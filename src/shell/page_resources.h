#pragma once
// What pages make through the built-in operations and keep by id: images,
// menus and their items, and trays (the groups image, menu, tray and
// resources), plus the notification channels they create. Each window has a
// table of its own; resource ids are unique for the session. The host draws
// menus and trays; these tables are their model. A change, a chosen check
// item's too, marks its window's menu bars, trays and context menu to be drawn
// again on the loop's next turn, so a burst of changes is drawn once. Loop
// thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/args.h"
#include "platform/host.h"

namespace tessly {

class App;

class PageResources {
public:
    // Runs one operation of the groups image, menu, tray and resources for
    // the window `label` ("plugin:<group>|<op>"); nothing when `name` is none
    // of them.
    std::optional<Result<nlohmann::json>> run(App& app, const std::string& label, const std::string& name,
                                              const ArgReader& args);

    // Notification channels, as pages created them (by id, in order).
    std::vector<nlohmann::json> channels;
    // Keeps `channel` (its `id` given), replacing one of that id, within the
    // channels' bounds.
    Status add_channel(const std::string& id, const nlohmann::json& channel);

    // What the client's pages may hold, all windows together: a kind's count
    // and its bytes (pixels, texts, item lists, channels as JSON text).
    static constexpr std::size_t kMaxImages = 256;
    static constexpr std::size_t kMaxImageBytes = std::size_t(64) << 20;
    static constexpr std::size_t kMaxMenuItems = 4096;  // menus and submenus included
    static constexpr std::size_t kMaxMenuItemBytes = std::size_t(4) << 20;
    static constexpr std::size_t kMaxTrays = 16;
    static constexpr std::size_t kMaxTrayBytes = std::size_t(4) << 20;
    static constexpr std::size_t kMaxChannels = 64;
    static constexpr std::size_t kMaxChannelBytes = std::size_t(64) << 10;
    // What one menu shows: its levels (a menu with items only is one), its
    // entries (a submenu listed twice shows twice) and their bytes.
    static constexpr std::size_t kMaxMenuLevels = 32;
    static constexpr std::size_t kMaxMenuEntries = 4096;
    static constexpr std::size_t kMaxMenuBytes = std::size_t(16) << 20;

    using Rid = std::uint32_t;

    struct Image {
        platform::Icon pixels;
    };
    struct Item {
        std::string kind;  // Menu, Submenu, MenuItem, Check, Icon, Predefined
        std::string id;
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::string accelerator;
        std::optional<platform::Icon> icon;
        std::string predefined;   // Predefined: the item's name
        std::vector<Rid> items;   // Menu, Submenu
    };
    struct Tray {
        std::string id;
        platform::Icon icon;  // empty: the client's icon
        std::optional<Rid> menu;
        std::string tooltip, title, temp_dir;
        bool visible = true;
        bool menu_on_left_click = true;
        bool as_template = false;
    };
    using Resource = std::variant<Image, Item, Tray>;

    // What the menu walks have done so far, for tests: entries rendered anew
    // (an unchanged item keeps its entry) and steps of the containment check.
    struct Work {
        std::size_t entries_rendered = 0, containment_steps = 0;
    };
    const Work& work() const { return work_; }

private:
    using Table = std::map<Rid, Resource>;
    struct Call;
    using Op = Result<nlohmann::json> (PageResources::*)(Call&);
    static const std::map<std::string, Op, std::less<>>& ops();

    // Operations.
    Result<nlohmann::json> image_new(Call& c);
    Result<nlohmann::json> image_from_bytes(Call& c);
    Result<nlohmann::json> image_from_path(Call& c);
    Result<nlohmann::json> image_rgba(Call& c);
    Result<nlohmann::json> image_size(Call& c);
    Result<nlohmann::json> menu_new(Call& c);
    Result<nlohmann::json> menu_create_default(Call& c);
    Result<nlohmann::json> menu_append(Call& c);
    Result<nlohmann::json> menu_prepend(Call& c);
    Result<nlohmann::json> menu_insert(Call& c);
    Result<nlohmann::json> menu_remove(Call& c);
    Result<nlohmann::json> menu_remove_at(Call& c);
    Result<nlohmann::json> menu_items(Call& c);
    Result<nlohmann::json> menu_get(Call& c);
    Result<nlohmann::json> menu_popup(Call& c);
    Result<nlohmann::json> menu_set_as_app_menu(Call& c);
    Result<nlohmann::json> menu_set_as_window_menu(Call& c);
    Result<nlohmann::json> menu_mac_only(Call& c);
    Result<nlohmann::json> menu_text(Call& c);
    Result<nlohmann::json> menu_set_text(Call& c);
    Result<nlohmann::json> menu_is_enabled(Call& c);
    Result<nlohmann::json> menu_set_enabled(Call& c);
    Result<nlohmann::json> menu_is_checked(Call& c);
    Result<nlohmann::json> menu_set_checked(Call& c);
    Result<nlohmann::json> menu_set_accelerator(Call& c);
    Result<nlohmann::json> menu_set_icon(Call& c);
    Result<nlohmann::json> tray_new(Call& c);
    Result<nlohmann::json> tray_get_by_id(Call& c);
    Result<nlohmann::json> tray_remove_by_id(Call& c);
    Result<nlohmann::json> tray_set_icon(Call& c);
    Result<nlohmann::json> tray_set_menu(Call& c);
    Result<nlohmann::json> tray_set_tooltip(Call& c);
    Result<nlohmann::json> tray_set_title(Call& c);
    Result<nlohmann::json> tray_set_visible(Call& c);
    Result<nlohmann::json> tray_set_temp_dir_path(Call& c);
    Result<nlohmann::json> tray_set_icon_as_template(Call& c);
    Result<nlohmann::json> tray_set_icon_with_as_template(Call& c);
    Result<nlohmann::json> tray_set_show_menu_on_left_click(Call& c);
    Result<nlohmann::json> resources_close(Call& c);

    // Helpers.
    Rid add(const std::string& label, Resource r);
    // Adds `r` to the calling window's table when every bound still holds.
    Result<Rid> add_within_bounds(Call& c, Resource r);
    // Changes the resource `rid` with `change`; undone when a bound fails.
    Status change_within_bounds(Call& c, Rid rid, const std::function<void(Resource&)>& change);
    Status within_bounds(const Table& changed) const;
    struct MenuSize {
        std::size_t levels = 0, entries = 0, bytes = 0;
    };
    Result<MenuSize> measure(const Table& t, const Item& menu, std::map<const Item*, MenuSize>& sizes,
                             std::size_t level) const;
    Result<Item*> item_of(Call& c, const char* key);
    Result<Item*> menu_of(Call& c, const char* key);
    Result<Tray*> tray_of(Call& c, const char* key);
    Result<platform::Icon> image_at(Call& c, const char* key);
    Result<std::vector<Rid>> children_of(Call& c, Rid menu, const char* key);
    Result<nlohmann::json> put_children(Call& c, std::optional<std::size_t> at);
    Result<nlohmann::json> set_window_menu(Call& c, const std::vector<std::string>& labels,
                                           std::optional<std::pair<std::string, Rid>>& slot);
    nlohmann::json describe(const std::string& label, Rid rid) const;
    bool contains(const Table& t, Rid menu, Rid target, std::set<Rid>& seen);

    // What a window's items last rendered to: a menu's list of entries, an
    // item's entry. Kept while unchanged, so a change makes new entries only
    // for the item and the menus above it, and a host compares pointers.
    struct Drawn {
        std::shared_ptr<const platform::MenuEntry> entry;
        platform::Menu list;
    };
    // One rendering of a window's menus: each item is rendered once, however
    // often it is listed and wherever its menus show.
    struct Pass {
        const Table& table;
        std::map<Rid, Drawn>& drawn;
        std::map<Rid, bool> done;  // false while below it on the walk
    };
    Pass pass(const std::string& owner);
    const Drawn* draw(Pass& p, Rid rid);
    platform::Menu render(Pass& p, Rid menu);
    platform::MenuEventHandler on_item(App& app, const std::string& owner, const std::string& target);
    void activate(App& app, const std::string& owner, const std::string& target, const std::string& id);
    Status push_tray(App& app, const std::string& owner, Rid rid, Pass& p);
    Status push_tray(App& app, const std::string& owner, Rid rid);
    // After a change in `owner`'s table: its menu bars, trays and context menu
    // are drawn again once the loop gets to it, all changes until then at once.
    void refresh(App& app, const std::string& owner);
    void redraw(App& app);
    void draw_places(App& app, const std::string& owner);

    std::map<std::string, Table> tables_;  // by window label
    Rid next_rid_ = 1;
    // Menu bars: window label -> (the menu's window, its id).
    std::map<std::string, std::pair<std::string, Rid>> window_menus_;
    // The menu each window last showed as its context menu, which may still
    // be open: it follows the menu's changes until the next one.
    std::map<std::string, Rid> popups_;
    std::optional<std::pair<std::string, Rid>> app_menu_;
    std::map<std::string, std::map<Rid, Drawn>> drawn_;  // by window label
    std::map<std::string, std::size_t> dirty_;  // windows to draw again: their changes
    bool redraw_posted_ = false;
    Work work_;
};

}  // namespace tessly
