#pragma once
// TEMPORARY stand-in until the core branch lands the settings record.
#include <nlohmann/json.hpp>
namespace tessly {
struct ClientSettings {
    bool show_widget_on_start = false;
    bool click_through = true;
    nlohmann::json widget_layout = nullptr;
};
inline ClientSettings load_settings() { return {}; }
inline void save_settings(const ClientSettings&) {}
}  // namespace tessly
