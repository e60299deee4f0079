/*
 * Keeps, for each window label, a table of page-created images, menu items, menus and trays, each
 * under a numeric rid, and serves the page commands on them. run looks the command name up in ops
 * and calls the matching member with a Call that bundles the app, the label, the arguments and
 * that label's table. Additions and growing changes go through add_within_bounds or
 * change_within_bounds, which undo the step when within_bounds finds a limit exceeded. Menu
 * changes call refresh, which posts one redraw; draw_places then renders the owner's menus once
 * per Pass, reusing unchanged entries, and pushes them to menu bars, trays and popups.
 */
#include "shell/page_resources.h"

#include <algorithm>

#include "shell/app.h"
#include "shell/desktop_area.h"

namespace tessly {

using nlohmann::json;
using Rid = PageResources::Rid;

// Context for one command, made of references only; it lives for a single run call, and table is
// tables_[label].
struct PageResources::Call {
    App& app;
    const std::string& label;
    const ArgReader& a;
    Table& table;
};

namespace {

// The kinds menu_new accepts; the rest of the code tests kinds by these exact strings.
constexpr const char* kItemKinds[] = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};

// The predefined items a page may put in its menus, with their texts.
struct Predefined {
    const char* name;
    const char* text;
    const char* accelerator;
};
// The names a Predefined item may take; their text and accelerator fill only what the page left
// empty, and activate maps each name to a host action.
constexpr Predefined kPredefined[] = {
    {"Separator", "", ""},          {"Undo", "撤销", "Ctrl+Z"},   {"Redo", "重做", "Ctrl+Y"},
    {"Cut", "剪切", "Ctrl+X"},      {"Copy", "复制", "Ctrl+C"},   {"Paste", "粘贴", "Ctrl+V"},
    {"SelectAll", "全选", "Ctrl+A"}, {"Minimize", "最小化", ""},  {"Maximize", "最大化", ""},
    {"Hide", "隐藏", ""},           {"CloseWindow", "关闭窗口", ""}, {"Quit", "退出", ""},
};

// A linear search; nullptr for an unknown name.
const Predefined* predefined(const std::string& name) {
    for (const auto& p : kPredefined)
        if (name == p.name) return &p;
    return nullptr;
}

std::string rid_text(Rid rid) { return std::to_string(rid); }
// Turns an added rid into the JSON answer, or passes the error on.
Result<json> answer(const Result<Rid>& rid) {
    if (!rid) return error(rid.error());
    return json(rid.value());
}
Error no_resource(Rid rid) { return error("资源不存在：" + rid_text(rid)); }
// Both Menu and Submenu keep their child rids in items.
bool is_menu(const PageResources::Item& i) { return i.kind == "Menu" || i.kind == "Submenu"; }

// What a resource holds, in bytes, for the bounds.
std::size_t bytes_of(const PageResources::Image& i) { return i.pixels.rgba.size(); }
// An item counts its texts, its icon's pixels and its rid list, not the bytes of its children.
std::size_t bytes_of(const PageResources::Item& i) {
    return i.id.size() + i.text.size() + i.accelerator.size() + i.predefined.size() +
           (i.icon ? i.icon->rgba.size() : 0) + i.items.size() * sizeof(Rid);
}
std::size_t bytes_of(const PageResources::Tray& t) {
    return t.id.size() + t.icon.rgba.size() + t.tooltip.size() + t.title.size() + t.temp_dir.size();
}

// Whole MiB print as MiB, anything else as truncated KiB: 1572864 bytes is not a whole MiB and
// prints "1536 KiB".
std::string size_text(std::size_t bytes) {
    if (bytes % (std::size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

// "<what>太多（超过 N <unit>），已拒绝" / "<what>合计太大（超过 N MiB），已拒绝".
Status within(const char* what, std::size_t count, std::size_t max_count, const char* unit, std::size_t bytes,
              std::size_t max_bytes) {
    // The count is checked before the bytes, so only the first limit exceeded is reported.
    if (count > max_count)
        return error(std::string(what) + "太多（超过 " + std::to_string(max_count) + " " + unit + "），已拒绝");
    if (bytes > max_bytes) return error(std::string(what) + "合计太大（超过 " + size_text(max_bytes) + "），已拒绝");
    return Status::success();
}

Error menu_too_deep() {
    return error("菜单嵌套太深（超过 " + std::to_string(PageResources::kMaxMenuLevels) + " 层），已拒绝");
}

}  // namespace

// Built once on first use; each page command name maps to the member that serves it, and both
// macOS-only names share one handler.
const std::map<std::string, PageResources::Op, std::less<>>& PageResources::ops() {
    static const std::map<std::string, Op, std::less<>> table{
        {"plugin:image|new", &PageResources::image_new},
        {"plugin:image|from_bytes", &PageResources::image_from_bytes},
        {"plugin:image|from_path", &PageResources::image_from_path},
        {"plugin:image|rgba", &PageResources::image_rgba},
        {"plugin:image|size", &PageResources::image_size},
        {"plugin:menu|new", &PageResources::menu_new},
        {"plugin:menu|create_default", &PageResources::menu_create_default},
        {"plugin:menu|append", &PageResources::menu_append},
        {"plugin:menu|prepend", &PageResources::menu_prepend},
        {"plugin:menu|insert", &PageResources::menu_insert},
        {"plugin:menu|remove", &PageResources::menu_remove},
        {"plugin:menu|remove_at", &PageResources::menu_remove_at},
        {"plugin:menu|items", &PageResources::menu_items},
        {"plugin:menu|get", &PageResources::menu_get},
        {"plugin:menu|popup", &PageResources::menu_popup},
        {"plugin:menu|set_as_app_menu", &PageResources::menu_set_as_app_menu},
        {"plugin:menu|set_as_window_menu", &PageResources::menu_set_as_window_menu},
        {"plugin:menu|set_as_help_menu_for_nsapp", &PageResources::menu_mac_only},
        {"plugin:menu|set_as_windows_menu_for_nsapp", &PageResources::menu_mac_only},
        {"plugin:menu|text", &PageResources::menu_text},
        {"plugin:menu|set_text", &PageResources::menu_set_text},
        {"plugin:menu|is_enabled", &PageResources::menu_is_enabled},
        {"plugin:menu|set_enabled", &PageResources::menu_set_enabled},
        {"plugin:menu|is_checked", &PageResources::menu_is_checked},
        {"plugin:menu|set_checked", &PageResources::menu_set_checked},
        {"plugin:menu|set_accelerator", &PageResources::menu_set_accelerator},
        {"plugin:menu|set_icon", &PageResources::menu_set_icon},
        {"plugin:tray|new", &PageResources::tray_new},
        {"plugin:tray|get_by_id", &PageResources::tray_get_by_id},
        {"plugin:tray|remove_by_id", &PageResources::tray_remove_by_id},
        {"plugin:tray|set_icon", &PageResources::tray_set_icon},
        {"plugin:tray|set_menu", &PageResources::tray_set_menu},
        {"plugin:tray|set_tooltip", &PageResources::tray_set_tooltip},
        {"plugin:tray|set_title", &PageResources::tray_set_title},
        {"plugin:tray|set_visible", &PageResources::tray_set_visible},
        {"plugin:tray|set_temp_dir_path", &PageResources::tray_set_temp_dir_path},
        {"plugin:tray|set_icon_as_template", &PageResources::tray_set_icon_as_template},
        {"plugin:tray|set_icon_with_as_template", &PageResources::tray_set_icon_with_as_template},
        {"plugin:tray|set_show_menu_on_left_click", &PageResources::tray_set_show_menu_on_left_click},
        {"plugin:resources|close", &PageResources::resources_close},
    };
    return table;
}

std::optional<Result<json>> PageResources::run(App& app, const std::string& label, const std::string& name,
                                               const ArgReader& args) {
    auto it = ops().find(name);
    // An unknown name yields no value rather than an error.
    if (it == ops().end()) return std::nullopt;
    // tables_[label] creates an empty table for a window seen for the first time.
    Call c{app, label, args, tables_[label]};
    return (this->*(it->second))(c);
}

// ---- helpers ---------------------------------------------------------------

Rid PageResources::add(const std::string& label, Resource r) {
    // One counter serves all windows, and rids only increase, so two resources never share a rid.
    Rid rid = next_rid_++;
    tables_[label].emplace(rid, std::move(r));
    return rid;
}

// The resource is added first so the totals include it; if they exceed a limit it is erased again
// and the error returned.
Result<Rid> PageResources::add_within_bounds(Call& c, Resource r) {
    const Rid rid = add(c.label, std::move(r));
    if (auto st = within_bounds(c.table); !st) {
        c.table.erase(rid);
        return error(st.error());
    }
    return rid;
}

// Copies the resource, applies change, and restores the copy when the totals then exceed a limit;
// rid must exist, since at throws otherwise.
Status PageResources::change_within_bounds(Call& c, Rid rid, const std::function<void(Resource&)>& change) {
    Resource& r = c.table.at(rid);
    Resource before = r;
    change(r);
    if (auto st = within_bounds(c.table); !st) {
        r = std::move(before);
        return st;
    }
    return Status::success();
}

// Every kind within its count and bytes, all windows together, and every
// menu of the changed table within what one menu may show.
Status PageResources::within_bounds(const Table& changed) const {
    // Totals are summed over every window's table, so all pages share the limits.
    struct Use {
        std::size_t count = 0, bytes = 0;
    } images, items, trays;
    for (const auto& [label, t] : tables_)
        for (const auto& [rid, r] : t) {
            // Anything that is neither Image nor Item counts as a tray.
            Use& use = std::holds_alternative<Image>(r) ? images : std::holds_alternative<Item>(r) ? items : trays;
            ++use.count;
            use.bytes += std::visit([](const auto& one) { return bytes_of(one); }, r);
        }
    if (auto st = within("图片", images.count, kMaxImages, "张", images.bytes, kMaxImageBytes); !st) return st;
    if (auto st = within("菜单项", items.count, kMaxMenuItems, "个", items.bytes, kMaxMenuItemBytes); !st) return st;
    if (auto st = within("托盘图标", trays.count, kMaxTrays, "个", trays.bytes, kMaxTrayBytes); !st) return st;
    // Only menus of the changed table are measured; sizes caches each menu, so a submenu listed in
    // several places is walked once.
    std::map<const Item*, MenuSize> sizes;
    for (const auto& [rid, r] : changed)
        if (auto* menu = std::get_if<Item>(&r); menu && is_menu(*menu))
            if (auto size = measure(changed, *menu, sizes, 1); !size) return error(size.error());
    return Status::success();
}

// What `menu` shows, as `render` draws it, each submenu measured once
// (`sizes`); `level` is the menu's own, so no walk goes below the bound.
Result<PageResources::MenuSize> PageResources::measure(const Table& t, const Item& menu,
                                                       std::map<const Item*, MenuSize>& sizes,
                                                       std::size_t level) const {
    // A menu already measured is answered from the cache, without checking its level again.
    if (auto known = sizes.find(&menu); known != sizes.end()) return known->second;
    // level is this menu's depth in the walk, so recursion stops as soon as the chain of submenus
    // grows deeper than the limit.
    if (level > kMaxMenuLevels) return menu_too_deep();
    // A menu starts at one level with no entries; each child item adds one entry and its bytes,
    // and a submenu adds its totals and its levels plus one.
    MenuSize size{1, 0, 0};
    for (Rid r : menu.items) {
        auto it = t.find(r);
        // Missing and non-item children are skipped, as draw skips them.
        if (it == t.end()) continue;
        auto* item = std::get_if<Item>(&it->second);
        if (!item) continue;
        size.entries += 1;
        size.bytes += bytes_of(*item);
        if (item->kind == "Submenu") {
            auto below = measure(t, *item, sizes, level + 1);
            if (!below) return below;
            // A menu holding one submenu with one plain item: the submenu measures levels 1,
            // entries 1, so the menu becomes levels 2, entries 2.
            size.levels = std::max(size.levels, below.value().levels + 1);
            size.entries += below.value().entries;
            size.bytes += below.value().bytes;
        }
        // The limits are checked after each child, so an oversized menu is refused without walking
        // the rest.
        if (size.levels > kMaxMenuLevels) return menu_too_deep();
        if (size.entries > kMaxMenuEntries)
            return error("菜单太大（超过 " + std::to_string(kMaxMenuEntries) + " 项），已拒绝");
        if (size.bytes > kMaxMenuBytes) return error("菜单太大（超过 " + size_text(kMaxMenuBytes) + "），已拒绝");
    }
    sizes.emplace(&menu, size);
    return size;
}

// Replaces any channel with the same id, then checks the count and the serialized bytes of the
// whole list; channels changes only when both fit.
Status PageResources::add_channel(const std::string& id, const json& channel) {
    std::vector<json> kept = channels;
    std::erase_if(kept, [&](const json& ch) { return ch.value("id", "") == id; });
    kept.push_back(channel);
    std::size_t bytes = 0;
    // Bytes are measured on the compact dump, with invalid UTF-8 replaced instead of throwing.
    for (const auto& ch : kept) bytes += ch.dump(-1, ' ', false, json::error_handler_t::replace).size();
    if (auto st = within("通知频道", kept.size(), kMaxChannels, "个", bytes, kMaxChannelBytes); !st) return st;
    channels = std::move(kept);
    return Status::success();
}

// Reads the rid under key and finds it in this window's table; a missing rid or a resource of
// another type gives an error.
Result<PageResources::Item*> PageResources::item_of(Call& c, const char* key) {
    auto rid = c.a.index(key);
    if (!rid) return error(rid.error());
    auto it = c.table.find(rid.value());
    if (it == c.table.end()) return no_resource(rid.value());
    auto* item = std::get_if<Item>(&it->second);
    if (!item) return error("不是菜单项：" + rid_text(rid.value()));
    return item;
}

Result<PageResources::Item*> PageResources::menu_of(Call& c, const char* key) {
    auto item = item_of(c, key);
    if (!item) return error(item.error());
    // item_of has already succeeded, so the rid reads again without error for the message.
    if (!is_menu(*item.value())) return error("不是菜单：" + rid_text(c.a.index(key).value()));
    return item;
}

Result<PageResources::Tray*> PageResources::tray_of(Call& c, const char* key) {
    auto rid = c.a.index(key);
    if (!rid) return error(rid.error());
    auto it = c.table.find(rid.value());
    if (it == c.table.end()) return no_resource(rid.value());
    auto* tray = std::get_if<Tray>(&it->second);
    if (!tray) return error("不是托盘图标：" + rid_text(rid.value()));
    return tray;
}

Result<platform::Icon> PageResources::image_at(Call& c, const char* key) {
    auto rid = c.a.index(key);
    if (!rid) return error(rid.error());
    auto it = c.table.find(rid.value());
    if (it == c.table.end()) return no_resource(rid.value());
    auto* image = std::get_if<Image>(&it->second);
    if (!image) return error("不是图片：" + rid_text(rid.value()));
    // The pixels are returned by value, so the caller's copy does not follow later changes to the
    // image.
    return image->pixels;
}

// null for an unknown window or rid; items answer rid, id and kind, trays rid and id, images rid
// alone.
json PageResources::describe(const std::string& label, Rid rid) const {
    auto t = tables_.find(label);
    if (t == tables_.end()) return nullptr;
    auto it = t->second.find(rid);
    if (it == t->second.end()) return nullptr;
    if (auto* item = std::get_if<Item>(&it->second)) return json{{"rid", rid}, {"id", item->id}, {"kind", item->kind}};
    if (auto* tray = std::get_if<Tray>(&it->second)) return json{{"rid", rid}, {"id", tray->id}};
    return json{{"rid", rid}};
}

// Whether `menu` holds `target`, itself or in a submenu. `seen` holds menus
// already known not to: each is walked once, however often it is listed.
bool PageResources::contains(const Table& t, Rid menu, Rid target, std::set<Rid>& seen) {
    // An iterative depth-first walk over item rids; reaching the target itself counts as
    // containing it.
    std::vector<Rid> todo{menu};
    while (!todo.empty()) {
        const Rid r = todo.back();
        todo.pop_back();
        ++work_.containment_steps;
        if (r == target) return true;
        // A rid met before, in this call or an earlier one with the same seen, does not lead to
        // the target, so it is skipped.
        if (!seen.insert(r).second) continue;
        auto it = t.find(r);
        if (it == t.end()) continue;
        if (auto* item = std::get_if<Item>(&it->second)) todo.insert(todo.end(), item->items.begin(), item->items.end());
    }
    return false;
}

// The items of `key` that may go into `menu`: existing items, no "Menu", no
// submenu that holds the menu itself.
Result<std::vector<Rid>> PageResources::children_of(Call& c, Rid menu, const char* key) {
    auto rids = c.a.indexes(key);
    if (!rids) return error(rids.error());
    // seen is shared across all listed rids, since every walk looks for the same menu.
    std::set<Rid> seen;
    for (Rid r : rids.value()) {
        auto it = c.table.find(r);
        if (it == c.table.end()) return no_resource(r);
        auto* item = std::get_if<Item>(&it->second);
        if (!item) return error("不是菜单项：" + rid_text(r));
        if (item->kind == "Menu") return error("菜单不能放进菜单：" + rid_text(r));
        // Appending submenu 7 to menu 5 fails if 7, or anything below it, is 5, so these
        // insertions never put a menu inside itself.
        if (contains(c.table, r, menu, seen)) return error("菜单不能包含自己：" + rid_text(r));
    }
    return rids;
}

namespace {

using Kind = platform::MenuEntry::Kind;

// Separator is the only predefined item with its own kind; other predefined items and Icon items
// render as plain items.
Kind kind_of(const PageResources::Item& item) {
    if (item.kind == "Check") return Kind::Check;
    if (item.kind == "Submenu") return Kind::Submenu;
    if (item.kind == "Predefined" && item.predefined == "Separator") return Kind::Separator;
    return Kind::Item;
}

// Whether `e` shows `item` (a submenu with `children`) as it is now; its id,
// the item's rid, does not change.
bool shows(const platform::MenuEntry& e, const PageResources::Item& item, const platform::Menu& children) {
    // checked counts only for Check entries and icon only for Icon items, as entry_of builds them,
    // so an unchanged item compares equal.
    return e.kind == kind_of(item) && e.text == item.text && e.accelerator == item.accelerator &&
           e.enabled == item.enabled && e.checked == (e.kind == Kind::Check && item.checked) &&
           e.children == (e.kind == Kind::Submenu ? children : nullptr) &&
           e.icon == (item.kind == "Icon" ? item.icon : std::nullopt);
}

platform::MenuEntry entry_of(const PageResources::Item& item, Rid rid, const platform::Menu& children) {
    platform::MenuEntry e;
    e.kind = kind_of(item);
    e.id = rid_text(rid);
    e.text = item.text;
    e.accelerator = item.accelerator;
    e.enabled = item.enabled;
    e.checked = e.kind == Kind::Check && item.checked;
    if (item.kind == "Icon") e.icon = item.icon;
    if (e.kind == Kind::Submenu) e.children = children;
    return e;
}

}  // namespace

// A pass bundles the owner's table, its cache of drawn entries and an empty done map for this one
// rendering.
PageResources::Pass PageResources::pass(const std::string& owner) {
    return Pass{tables_[owner], drawn_[owner], {}};
}

// Renders the item `rid` once in the pass, its submenus first; what did not
// change keeps its entries. Nothing for an item that is gone or is a menu
// above it on the walk.
const PageResources::Drawn* PageResources::draw(Pass& p, Rid rid) {
    // done holds false while an item is being drawn and true once it is finished, so meeting a
    // false entry again means a menu above on the walk, and gives nullptr.
    auto [state, first] = p.done.try_emplace(rid, false);
    if (!first) return state->second ? &p.drawn[rid] : nullptr;
    auto it = p.table.find(rid);
    const Item* item = it == p.table.end() ? nullptr : std::get_if<Item>(&it->second);
    if (!item) return nullptr;
    Drawn& d = p.drawn[rid];
    if (is_menu(*item)) {
        std::vector<std::shared_ptr<const platform::MenuEntry>> list;
        for (Rid r : item->items) {
            auto c = p.table.find(r);
            if (c == p.table.end() || !std::holds_alternative<Item>(c->second)) continue;
            // Children that draw to nothing, and menus without an entry of their own, are left out
            // of the list.
            if (const Drawn* below = draw(p, r); below && below->entry) list.push_back(below->entry);
        }
        // The shared pointers are compared, so the list is replaced only when an entry changed; an
        // unchanged submenu keeps its list, and its parent's entry then compares equal.
        if (!d.list || *d.list != list)
            d.list = std::make_shared<const std::vector<std::shared_ptr<const platform::MenuEntry>>>(std::move(list));
    }
    // A top-level Menu has only a list, no entry; other items get a new entry only when shows says
    // the old one no longer matches.
    if (item->kind != "Menu" && !(d.entry && shows(*d.entry, *item, d.list))) {
        d.entry = std::make_shared<const platform::MenuEntry>(entry_of(*item, rid, d.list));
        ++work_.entries_rendered;
    }
    state->second = true;
    return &d;
}

platform::Menu PageResources::render(Pass& p, Rid menu) {
    // nullptr when the rid is not an item in the table or is already being drawn above.
    const Drawn* d = draw(p, menu);
    return d ? d->list : nullptr;
}

platform::MenuEventHandler PageResources::on_item(App& app, const std::string& owner, const std::string& target) {
    // The handler holds this and app by reference, so both must outlive any menu showing it; owner
    // and target are copied.
    return [this, &app, owner, target](const std::string& id) { activate(app, owner, target, id); };
}

// A chosen item: predefined ones act on the window that showed the menu (a
// tray's menu: the tray's window); the others tell their window as the event
// "menu://item" {id}.
void PageResources::activate(App& app, const std::string& owner, const std::string& target, const std::string& id) {
    auto t = tables_.find(owner);
    if (t == tables_.end()) return;
    Rid rid = 0;
    try {
        // Ids come from rid_text; a text that is not a number or is out of range is ignored.
        rid = Rid(std::stoul(id));
    } catch (...) {
        return;
    }
    auto it = t->second.find(rid);
    if (it == t->second.end()) return;
    auto* item = std::get_if<Item>(&it->second);
    if (!item) return;
    auto& host = app.host;
    // Predefined items act on target and send no event to the page.
    if (item->kind == "Predefined") {
        using E = platform::EditCommand;
        const std::string& p = item->predefined;
        if (p == "Undo") (void)host.edit_command(target, E::Undo);
        else if (p == "Redo") (void)host.edit_command(target, E::Redo);
        else if (p == "Cut") (void)host.edit_command(target, E::Cut);
        else if (p == "Copy") (void)host.edit_command(target, E::Copy);
        else if (p == "Paste") (void)host.edit_command(target, E::Paste);
        else if (p == "SelectAll") (void)host.edit_command(target, E::SelectAll);
        else if (p == "Minimize") (void)host.minimize(target);
        else if (p == "Maximize") (void)host.toggle_maximize(target);
        else if (p == "Hide") (void)host.hide(target);
        else if (p == "CloseWindow") (void)host.close(target);
        else if (p == "Quit") app.request_exit();
        return;
    }
    if (item->kind == "Check") {
        // The native item has flipped where it was chosen; every other place
        // showing it follows.
        item->checked = !item->checked;
        refresh(app, owner);
    }
    (void)host.emit_to(owner, "menu://item", json{{"id", item->id}}.dump());
}

Status PageResources::push_tray(App& app, const std::string& owner, Rid rid) {
    // A fresh pass, for a single tray pushed outside draw_places.
    Pass p = pass(owner);
    return push_tray(app, owner, rid, p);
}

Status PageResources::push_tray(App& app, const std::string& owner, Rid rid, Pass& p) {
    const Table& t = p.table;
    auto it = t.find(rid);
    // An unknown rid is no error, so a tray removed in the meantime is skipped.
    if (it == t.end()) return Status::success();
    const Tray& tray = std::get<Tray>(it->second);
    platform::TraySpec spec;
    spec.id = tray.id;
    spec.icon = tray.icon;
    spec.tooltip = tray.tooltip;
    spec.visible = tray.visible;
    spec.menu_on_left_click = tray.menu_on_left_click;
    // The caller's pass is used, so draw_places renders a menu shared by several trays only once.
    if (tray.menu) spec.menu = render(p, *tray.menu);
    const std::string id = tray.id;
    // The event handler copies owner, rid and id, and holds app by reference.
    auto on_tray = [&app, owner, rid, id](const platform::TrayEvent& ev) {
        using TK = platform::TrayEvent::Kind;
        using B = platform::MouseButton;
        // Host event kinds map to the page's names; any other kind is reported as Click.
        const char* type = ev.kind == TK::DoubleClick ? "DoubleClick"
                           : ev.kind == TK::Enter     ? "Enter"
                           : ev.kind == TK::Move      ? "Move"
                           : ev.kind == TK::Leave     ? "Leave"
                                                      : "Click";
        const char* button = ev.button == B::Right ? "Right" : ev.button == B::Middle ? "Middle" : "Left";
        json payload{{"id", id},
                     {"rid", rid},
                     {"type", type},
                     {"button", button},
                     {"buttonState", ev.state == platform::ButtonState::Down ? "Down" : "Up"}};
        (void)app.host.emit_to(owner, "tray://event", payload.dump());
    };
    // The tray is registered under its rid as text; its menu items act on the owner window and
    // notify it.
    return app.host.set_page_tray(rid_text(rid), spec, on_tray, on_item(app, owner, owner));
}

void PageResources::refresh(App& app, const std::string& owner) {
    ++dirty_[owner];
    // Changes are counted per owner, and only one redraw is posted until it runs, so a burst of
    // changes draws once; if posting fails the flag stays false and the next refresh tries again.
    if (!redraw_posted_) redraw_posted_ = app.host.post([this, &app] { redraw(app); });
}

void PageResources::redraw(App& app) {
    redraw_posted_ = false;
    // dirty_ is emptied and the flag cleared before drawing, so a refresh made during draw_places
    // posts a new redraw.
    for (const auto& [owner, changes] : std::exchange(dirty_, {})) {
        draw_places(app, owner);
#ifdef TESSLY_TEST_PAGES
        app.print_line("[trace] menus " + owner + " drawn after " + std::to_string(changes) + " changes");
#endif
    }
}

// Every menu bar, tray and context menu showing a menu of `owner`, from one
// rendering.
void PageResources::draw_places(App& app, const std::string& owner) {
    Pass p = pass(owner);
    // Menu bars whose menu is gone are cleared and forgotten; the others get the fresh rendering.
    for (auto it = window_menus_.begin(); it != window_menus_.end();) {
        const auto& [label, menu] = *it;
        if (menu.first != owner) {
            ++it;
            continue;
        }
        // count only tests that the rid still exists in the table.
        if (!p.table.count(menu.second)) {
            (void)app.host.set_window_menu(label, nullptr, nullptr);
            it = window_menus_.erase(it);
            continue;
        }
        (void)app.host.set_window_menu(label, render(p, menu.second), on_item(app, owner, label));
        ++it;
    }
    // The app menu slot is dropped when its menu is gone; the bars themselves were handled in the
    // loop above.
    if (app_menu_ && app_menu_->first == owner && !p.table.count(app_menu_->second)) app_menu_.reset();
    for (const auto& [rid, r] : p.table)
        if (std::holds_alternative<Tray>(r)) (void)push_tray(app, owner, rid, p);
    if (auto it = popups_.find(owner); it != popups_.end()) {
        // An open popup is updated in place, or closed and forgotten when its menu is gone.
        const bool gone = !p.table.count(it->second);
        (void)app.host.update_popup_menu(owner, gone ? nullptr : render(p, it->second));
        if (gone) popups_.erase(it);
    }
}

// ---- image -----------------------------------------------------------------

Result<json> PageResources::image_new(Call& c) {
    auto rgba = c.a.bytes("rgba");
    if (!rgba) return error(rgba.error());
    auto width = c.a.index("width");
    if (!width) return error(width.error());
    auto height = c.a.index("height");
    if (!height) return error(height.error());
    // Zero sizes are refused first; when rgba_bytes gives no value, or more than the image limit,
    // the image is refused as too large.
    if (width.value() == 0 || height.value() == 0) return error("图片尺寸不能为零");
    const auto want = platform::rgba_bytes(width.value(), height.value());
    if (!want || *want > kMaxImageBytes) return error("图片太大（超过 " + size_text(kMaxImageBytes) + "），已拒绝");
    if (rgba.value().size() != *want)
        return error("图片数据长度不对：应为 " + std::to_string(*want) + " 字节，实为 " +
                     std::to_string(rgba.value().size()) + " 字节");
    return answer(add_within_bounds(c, Image{platform::Icon{width.value(), height.value(), std::move(rgba.value())}}));
}

Result<json> PageResources::image_from_bytes(Call& c) {
    auto bytes = c.a.bytes("bytes");
    if (!bytes) return error(bytes.error());
    // Decoding is left to the host; the result then counts against the image limits like a raw
    // image.
    auto image = c.app.host.decode_image(bytes.value());
    if (!image) return error(image.error());
    return answer(add_within_bounds(c, Image{std::move(image.value())}));
}

Result<json> PageResources::image_from_path(Call& c) {
    auto path = c.a.text("path");
    if (!path) return error(path.error());
    auto image = c.app.host.read_image(path_from_utf8(path.value()));
    if (!image) return error(image.error());
    return answer(add_within_bounds(c, Image{std::move(image.value())}));
}

Result<json> PageResources::image_rgba(Call& c) {
    auto image = image_at(c, "rid");
    if (!image) return error(image.error());
    return json(image.value().rgba);
}

Result<json> PageResources::image_size(Call& c) {
    auto image = image_at(c, "rid");
    if (!image) return error(image.error());
    return json{{"width", image.value().width}, {"height", image.value().height}};
}

// ---- menu ------------------------------------------------------------------

Result<json> PageResources::menu_new(Call& c) {
    auto kind = c.a.text("kind");
    if (!kind) return error(kind.error());
    if (std::find(std::begin(kItemKinds), std::end(kItemKinds), kind.value()) == std::end(kItemKinds))
        return error("未知的菜单项类型：" + kind.value());
    // A missing or null options value reads as an empty map, so every option takes its default.
    static const json empty = json::object();
    const json* given = c.a.find("options");
    if (given && !given->is_null() && !given->is_object())
        return error(c.a.invalid("options", *given, "a map"));
    ArgReader o(c.a.command(), given && given->is_object() ? *given : empty);

    Item item;
    item.kind = kind.value();
    auto text = o.text_or("text", "");
    if (!text) return error(text.error());
    item.text = text.value();
    auto enabled = o.flag_or("enabled", true);
    if (!enabled) return error(enabled.error());
    item.enabled = enabled.value();
    auto accel = o.text_or("accelerator", "");
    if (!accel) return error(accel.error());
    item.accelerator = accel.value();
    auto checked = o.flag_or("checked", false);
    if (!checked) return error(checked.error());
    // checked is kept only for Check items; for other kinds it is false whatever the page sent.
    item.checked = item.kind == "Check" && checked.value();
    // An icon option counts only for Icon items and is ignored for others.
    if (item.kind == "Icon" && o.find("icon") && !o.find("icon")->is_null()) {
        // A Call over the options reader, so image_at reads the icon rid from the options.
        Call oc{c.app, c.label, o, c.table};
        auto icon = image_at(oc, "icon");
        if (!icon) return error(icon.error());
        item.icon = std::move(icon.value());
    }
    if (item.kind == "Predefined") {
        auto name = o.text("item");
        if (!name) return error(name.error());
        const Predefined* p = predefined(name.value());
        if (!p) return error("不支持的预定义菜单项：" + name.value());
        item.predefined = p->name;
        if (item.text.empty()) item.text = p->text;
        if (item.accelerator.empty()) item.accelerator = p->accelerator;
    }
    // add will take next_rid_, and nothing in between takes a rid, so this is the item's future
    // rid, needed for the default id and the self-containment check.
    const Rid rid = next_rid_;
    if (is_menu(item) && o.find("items") && !o.find("items")->is_null()) {
        Call oc{c.app, c.label, o, c.table};
        auto children = children_of(oc, rid, "items");
        if (!children) return error(children.error());
        item.items = std::move(children.value());
    }
    // Without an id option, the item's id is its rid as text, for example "42".
    auto id = o.text_or("id", rid_text(rid));
    if (!id) return error(id.error());
    item.id = id.value();
    auto added = add_within_bounds(c, std::move(item));
    if (!added) return error(added.error());
    return json{{"rid", rid}, {"id", id.value()}};
}

// The platform's default menu bar: 编辑 and 窗口 of predefined items.
Result<json> PageResources::menu_create_default(Call& c) {
    // Each item reads next_rid_ before add takes it, so its id equals its rid.
    auto make = [&](const char* name) {
        const Predefined* p = predefined(name);
        Item i;
        i.kind = "Predefined";
        i.predefined = p->name;
        i.text = p->text;
        i.accelerator = p->accelerator;
        Rid r = next_rid_;
        i.id = rid_text(r);
        return add(c.label, std::move(i));
    };
    auto submenu = [&](const char* text, std::initializer_list<const char*> names) {
        Item s;
        s.kind = "Submenu";
        s.text = text;
        for (const char* n : names) s.items.push_back(make(n));
        Rid r = next_rid_;
        s.id = rid_text(r);
        return add(c.label, std::move(s));
    };
    // Every rid from first onward belongs to this call, so a failed check erases exactly the items
    // made here.
    const Rid first = next_rid_;
    Item menu;
    menu.kind = "Menu";
    menu.items.push_back(
        submenu("编辑", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}));
    menu.items.push_back(submenu("窗口", {"Minimize", "Maximize", "Separator", "CloseWindow"}));
    const Rid rid = next_rid_;
    menu.id = rid_text(rid);
    // The whole tree is added unchecked and checked once at the end.
    add(c.label, std::move(menu));
    if (auto st = within_bounds(c.table); !st) {
        for (Rid r = first; r < next_rid_; ++r) c.table.erase(r);
        return error(st.error());
    }
    return json{{"rid", rid}, {"id", rid_text(rid)}};
}

Result<json> PageResources::put_children(Call& c, std::optional<std::size_t> at) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    // children_of refuses items that would put the menu inside itself, before anything changes.
    auto children = children_of(c, c.a.index("rid").value(), "items");
    if (!children) return error(children.error());
    const auto& items = menu.value()->items;
    std::size_t pos = items.size();
    if (at) {
        // at may equal the size, which appends; prepend passes 0.
        if (*at > items.size()) return error("位置超出范围：" + std::to_string(*at));
        pos = *at;
    }
    auto st = change_within_bounds(c, c.a.index("rid").value(), [&](Resource& r) {
        auto& list = std::get<Item>(r).items;
        list.insert(list.begin() + std::ptrdiff_t(pos), children.value().begin(), children.value().end());
    });
    if (!st) return error(st.error());
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_append(Call& c) { return put_children(c, std::nullopt); }
Result<json> PageResources::menu_prepend(Call& c) { return put_children(c, 0); }
Result<json> PageResources::menu_insert(Call& c) {
    auto position = c.a.index("position");
    if (!position) return error(position.error());
    return put_children(c, position.value());
}

Result<json> PageResources::menu_remove(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    auto item = c.a.index("item");
    if (!item) return error(item.error());
    auto& items = menu.value()->items;
    auto it = std::find(items.begin(), items.end(), item.value());
    if (it == items.end()) return error("菜单里没有这一项：" + rid_text(item.value()));
    // Only the first occurrence is removed, and the item itself stays in the table.
    items.erase(it);
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_remove_at(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    auto position = c.a.index("position");
    if (!position) return error(position.error());
    auto& items = menu.value()->items;
    // A position past the end is no error: the answer is null and nothing changes.
    if (position.value() >= items.size()) return json(nullptr);
    const Rid removed = items[position.value()];
    items.erase(items.begin() + position.value());
    refresh(c.app, c.label);
    // describe reports the removed item, or null when its rid is no longer in the table.
    return describe(c.label, removed);
}

Result<json> PageResources::menu_items(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    json out = json::array();
    for (Rid r : menu.value()->items)
        if (c.table.count(r)) out.push_back(describe(c.label, r));
    return out;
}

Result<json> PageResources::menu_get(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    auto id = c.a.text("id");
    if (!id) return error(id.error());
    for (Rid r : menu.value()->items) {
        auto it = c.table.find(r);
        if (it == c.table.end()) continue;
        // The first direct child with that id wins; submenus are not searched.
        if (auto* item = std::get_if<Item>(&it->second); item && item->id == id.value()) return describe(c.label, r);
    }
    return json(nullptr);
}

Result<json> PageResources::menu_popup(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    std::optional<std::pair<double, double>> at;
    if (const json* given = c.a.find("at"); given && !given->is_null()) {
        if (!given->is_object()) return error(c.a.invalid("at", *given, "a map"));
        ArgReader pos(c.a.command(), *given);
        auto x = pos.coordinate("x");
        if (!x) return error(x.error());
        auto y = pos.coordinate("y");
        if (!y) return error(y.error());
        // Relative to the window: a point a whole desktop away is on no screen.
        at = clamp_window_offset(desktop_area(c.app.host, c.label), x.value(), y.value());
    }
    // menu_of has already succeeded, so the rid reads again without error.
    const Rid rid = c.a.index("rid").value();
    Pass p = pass(c.label);
    auto st = c.app.host.popup_menu(c.label, render(p, rid), at, on_item(c.app, c.label, c.label));
    if (!st) return error(st.error());
    // Remembered per window so draw_places can update the popup when its menu changes; a new popup
    // replaces the entry.
    popups_[c.label] = rid;
    return json(nullptr);
}

// Puts the menu `rid` on the windows `labels` as their menu bar; answers what
// `slot` held before ({rid, id} or null) and keeps the new one there.
Result<json> PageResources::set_window_menu(Call& c, const std::vector<std::string>& labels,
                                            std::optional<std::pair<std::string, Rid>>& slot) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    const Rid rid = c.a.index("rid").value();
    // The answer describes what the slot held before, without its kind, or null when it held
    // nothing or that menu is gone.
    json previous = slot ? describe(slot->first, slot->second) : json(nullptr);
    if (previous.is_object()) previous.erase("kind");
    Pass p = pass(c.label);
    // One rendering is shared by all the windows; each window gets its own handler, so predefined
    // items act on that window.
    const platform::Menu shown = render(p, rid);
    for (const auto& label : labels) {
        auto st = c.app.host.set_window_menu(label, shown, on_item(c.app, c.label, label));
        if (!st) return error(st.error());
        window_menus_[label] = {c.label, rid};
    }
    slot = std::make_pair(c.label, rid);
    return previous;
}

// On this platform the application menu is every window's menu bar.
Result<json> PageResources::menu_set_as_app_menu(Call& c) {
    // Puts the menu on every window the host lists now and records it as the app menu.
    return set_window_menu(c, c.app.host.window_labels(), app_menu_);
}

Result<json> PageResources::menu_set_as_window_menu(Call& c) {
    // The slot is local, so window_menus_, filled inside set_window_menu, is what keeps the
    // assignment.
    std::optional<std::pair<std::string, Rid>> slot;
    if (auto it = window_menus_.find(c.label); it != window_menus_.end()) slot = it->second;
    return set_window_menu(c, {c.label}, slot);
}

// macOS's application menus: nothing to do here.
Result<json> PageResources::menu_mac_only(Call& c) {
    auto menu = menu_of(c, "rid");
    if (!menu) return error(menu.error());
    return json(nullptr);
}

Result<json> PageResources::menu_text(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    return json(item.value()->text);
}

Result<json> PageResources::menu_set_text(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    auto text = c.a.text("text");
    if (!text) return error(text.error());
    auto st = change_within_bounds(c, c.a.index("rid").value(),
                                   [&](Resource& r) { std::get<Item>(r).text = std::move(text.value()); });
    if (!st) return error(st.error());
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_is_enabled(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    return json(item.value()->enabled);
}

Result<json> PageResources::menu_set_enabled(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    auto on = c.a.flag("enabled");
    if (!on) return error(on.error());
    // Enabled and checked flags add no bytes, so they skip the bounds check.
    item.value()->enabled = on.value();
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_is_checked(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    if (item.value()->kind != "Check") return error("不是勾选菜单项：" + rid_text(c.a.index("rid").value()));
    return json(item.value()->checked);
}

Result<json> PageResources::menu_set_checked(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    if (item.value()->kind != "Check") return error("不是勾选菜单项：" + rid_text(c.a.index("rid").value()));
    auto on = c.a.flag("checked");
    if (!on) return error(on.error());
    item.value()->checked = on.value();
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_set_accelerator(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    auto accel = c.a.text_or("accelerator", "");
    if (!accel) return error(accel.error());
    auto st = change_within_bounds(c, c.a.index("rid").value(),
                                   [&](Resource& r) { std::get<Item>(r).accelerator = std::move(accel.value()); });
    if (!st) return error(st.error());
    refresh(c.app, c.label);
    return json(nullptr);
}

Result<json> PageResources::menu_set_icon(Call& c) {
    auto item = item_of(c, "rid");
    if (!item) return error(item.error());
    if (item.value()->kind != "Icon") return error("不是图标菜单项：" + rid_text(c.a.index("rid").value()));
    std::optional<platform::Icon> icon;
    if (const json* v = c.a.find("icon"); v && !v->is_null()) {
        auto image = image_at(c, "icon");
        if (!image) return error(image.error());
        icon = std::move(image.value());
    }
    auto st = change_within_bounds(c, c.a.index("rid").value(),
                                   [&](Resource& r) { std::get<Item>(r).icon = std::move(icon); });
    if (!st) return error(st.error());
    refresh(c.app, c.label);
    return json(nullptr);
}

// ---- tray ------------------------------------------------------------------

Result<json> PageResources::tray_new(Call& c) {
    static const json empty = json::object();
    const json* given = c.a.find("options");
    if (given && !given->is_null() && !given->is_object())
        return error(c.a.invalid("options", *given, "a map"));
    ArgReader o(c.a.command(), given && given->is_object() ? *given : empty);
    Call oc{c.app, c.label, o, c.table};
    // add_within_bounds will assign next_rid_, so this is the tray's rid; it also serves as the
    // default id.
    const Rid rid = next_rid_;
    Tray tray;
    auto id = o.text_or("id", rid_text(rid));
    if (!id) return error(id.error());
    tray.id = id.value();
    // A tray id must be unique within the window's table.
    for (const auto& [r, res] : c.table)
        if (auto* t = std::get_if<Tray>(&res); t && t->id == tray.id) return error("托盘图标已存在：" + tray.id);
    if (o.find("icon") && !o.find("icon")->is_null()) {
        auto icon = image_at(oc, "icon");
        if (!icon) return error(icon.error());
        tray.icon = std::move(icon.value());
    }
    if (o.find("menu") && !o.find("menu")->is_null()) {
        auto menu = menu_of(oc, "menu");
        if (!menu) return error(menu.error());
        tray.menu = o.index("menu").value();
    }
    struct TextOpt {
        const char* key;
        std::string* out;
    };
    for (TextOpt t : {TextOpt{"tooltip", &tray.tooltip}, TextOpt{"title", &tray.title},
                      TextOpt{"tempDirPath", &tray.temp_dir}}) {
        auto v = o.text_or(t.key, "");
        if (!v) return error(v.error());
        *t.out = v.value();
    }
    auto left = o.flag_or("showMenuOnLeftClick", true);
    if (!left) return error(left.error());
    tray.menu_on_left_click = left.value();
    auto tmpl = o.flag_or("iconAsTemplate", false);
    if (!tmpl) return error(tmpl.error());
    tray.as_template = tmpl.value();
    if (auto added = add_within_bounds(c, std::move(tray)); !added) return error(added.error());
    // If the host refuses the tray, the added resource is erased again.
    if (auto st = push_tray(c.app, c.label, rid); !st) {
        c.table.erase(rid);
        return error(st.error());
    }
    return json{{"rid", rid}, {"id", id.value()}};
}

Result<json> PageResources::tray_get_by_id(Call& c) {
    auto id = c.a.text("id");
    if (!id) return error(id.error());
    for (const auto& [rid, r] : c.table)
        if (auto* t = std::get_if<Tray>(&r); t && t->id == id.value()) return json(rid);
    return json(nullptr);
}

// An unknown id answers null without error; the host tray goes first, and the table entry only
// when that succeeded.
Result<json> PageResources::tray_remove_by_id(Call& c) {
    auto id = c.a.text("id");
    if (!id) return error(id.error());
    for (auto it = c.table.begin(); it != c.table.end(); ++it)
        if (auto* t = std::get_if<Tray>(&it->second); t && t->id == id.value()) {
            auto st = c.app.host.remove_page_tray(rid_text(it->first));
            if (!st) return error(st.error());
            c.table.erase(it);
            break;
        }
    return json(nullptr);
}

// Changes one tray with `change` and shows it again.
template <class F>
static Result<json> change_tray(Result<PageResources::Tray*> tray, F change) {
    // The status from change becomes an error, or success becomes a null answer.
    if (!tray) return error(tray.error());
    if (auto st = change(*tray.value()); !st) return error(st.error());
    return json(nullptr);
}

Result<json> PageResources::tray_set_icon(Call& c) {
    auto tray = tray_of(c, "rid");
    if (!tray) return error(tray.error());
    platform::Icon icon;
    if (const json* v = c.a.find("icon"); v && !v->is_null()) {
        auto image = image_at(c, "icon");
        if (!image) return error(image.error());
        icon = std::move(image.value());
    }
    const Rid rid = c.a.index("rid").value();
    // The icon goes in under the bounds check first; only then is the tray pushed again.
    auto st = change_within_bounds(c, rid, [&](Resource& r) { std::get<Tray>(r).icon = std::move(icon); });
    if (!st) return error(st.error());
    return change_tray(tray, [&](Tray&) { return push_tray(c.app, c.label, rid); });
}

Result<json> PageResources::tray_set_menu(Call& c) {
    auto tray = tray_of(c, "rid");
    if (!tray) return error(tray.error());
    // A missing or null menu clears the tray's menu.
    std::optional<Rid> menu;
    if (const json* v = c.a.find("menu"); v && !v->is_null()) {
        auto m = menu_of(c, "menu");
        if (!m) return error(m.error());
        menu = c.a.index("menu").value();
    }
    // A menu rid adds no bytes, so it is set directly and the tray pushed again.
    tray.value()->menu = menu;
    return change_tray(tray, [&](Tray&) { return push_tray(c.app, c.label, c.a.index("rid").value()); });
}

Result<json> PageResources::tray_set_tooltip(Call& c) {
    auto text = c.a.text_or("tooltip", "");
    if (!text) return error(text.error());
    return change_tray(tray_of(c, "rid"), [&](Tray&) {
        const Rid rid = c.a.index("rid").value();
        auto st = change_within_bounds(c, rid, [&](Resource& r) { std::get<Tray>(r).tooltip = text.value(); });
        // The tray is pushed again only when the new tooltip fits within the limits.
        return st ? push_tray(c.app, c.label, rid) : st;
    });
}

// The notification area here shows no text beside the icon: kept only.
Result<json> PageResources::tray_set_title(Call& c) {
    auto text = c.a.text_or("title", "");
    if (!text) return error(text.error());
    return change_tray(tray_of(c, "rid"), [&](Tray&) {
        return change_within_bounds(c, c.a.index("rid").value(),
                                    [&](Resource& r) { std::get<Tray>(r).title = text.value(); });
    });
}

Result<json> PageResources::tray_set_visible(Call& c) {
    auto on = c.a.flag("visible");
    if (!on) return error(on.error());
    // Visibility adds no bytes: it is set directly and the tray pushed again.
    return change_tray(tray_of(c, "rid"), [&](Tray& t) {
        t.visible = on.value();
        return push_tray(c.app, c.label, c.a.index("rid").value());
    });
}

// Only some Linux tray hosts read icons from files: kept only.
Result<json> PageResources::tray_set_temp_dir_path(Call& c) {
    auto path = c.a.text_or("path", "");
    if (!path) return error(path.error());
    return change_tray(tray_of(c, "rid"), [&](Tray&) {
        return change_within_bounds(c, c.a.index("rid").value(),
                                    [&](Resource& r) { std::get<Tray>(r).temp_dir = path.value(); });
    });
}

// Template icons are macOS's: kept only.
Result<json> PageResources::tray_set_icon_as_template(Call& c) {
    auto on = c.a.flag("asTemplate");
    if (!on) return error(on.error());
    return change_tray(tray_of(c, "rid"), [&](Tray& t) {
        // Stored only; the tray is not pushed again.
        t.as_template = on.value();
        return Status::success();
    });
}

Result<json> PageResources::tray_set_icon_with_as_template(Call& c) {
    auto on = c.a.flag("asTemplate");
    if (!on) return error(on.error());
    auto r = tray_set_icon(c);
    if (!r) return r;
    // Set only after the icon change has succeeded; a failed icon change leaves the flag as it
    // was.
    std::get<Tray>(c.table.at(c.a.index("rid").value())).as_template = on.value();
    return r;
}

Result<json> PageResources::tray_set_show_menu_on_left_click(Call& c) {
    auto on = c.a.flag("onLeft");
    if (!on) return error(on.error());
    return change_tray(tray_of(c, "rid"), [&](Tray& t) {
        t.menu_on_left_click = on.value();
        return push_tray(c.app, c.label, c.a.index("rid").value());
    });
}

// ---- resources -------------------------------------------------------------

// Drops a resource: a tray leaves the notification area, an item leaves every
// menu, a menu leaves the menu bars it was on.
Result<json> PageResources::resources_close(Call& c) {
    auto rid = c.a.index("rid");
    if (!rid) return error(rid.error());
    auto it = c.table.find(rid.value());
    if (it == c.table.end()) return no_resource(rid.value());
    // The host tray is removed first, and a failure there is ignored, so the resource is dropped
    // anyway.
    if (std::holds_alternative<Tray>(it->second)) (void)c.app.host.remove_page_tray(rid_text(rid.value()));
    c.table.erase(it);
    // Its cached rendering goes with it, so no stale entry for the rid stays behind.
    drawn_[c.label].erase(rid.value());
    for (auto& [r, res] : c.table) {
        // Every reference in this table goes: the rid leaves all item lists, and any tray menu
        // pointing at it is cleared.
        if (auto* item = std::get_if<Item>(&res)) std::erase(item->items, rid.value());
        if (auto* tray = std::get_if<Tray>(&res); tray && tray->menu == rid.value()) tray->menu.reset();
    }
    // One redraw then updates menu bars, trays and popups, and draw_places drops those whose menu
    // is gone.
    refresh(c.app, c.label);
    return json(nullptr);
}

}  // namespace tessly
