/*
 * Checks the JSON arguments of one named command member by member. Each getter returns the value
 * or an error in one of two fixed forms, missing key or wrong type, with the wrong value named by
 * describe_json. Required getters treat absence as missing. The _or and _opt getters treat absence
 * and null alike as not given but still reject a wrong type. Index-like values share one range
 * check, 0 to 4294967295, which byte lists reuse with a further cap of 255.
 */
#include "shell/args.h"

#include <cmath>
#include <limits>

namespace tessly {

using nlohmann::json;

std::string describe_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        // Example: true gives "boolean `true`".
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump keeps the quotes and escapes, so the text x gives string "x".
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        // Covers the remaining kinds, such as binary and discarded values.
        default: return "value";
    }
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // Copies the bytes into a u8string so the path reads them as UTF-8 and not in the narrow
    // system encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

namespace {

bool is_index(const json& v) {
    // Unsigned values above 4294967295 fail. Negative values are signed integers and fail n >= 0.
    // Floats such as 3.0 match neither branch and fail.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        return n >= 0 && n <= std::numeric_limits<std::uint32_t>::max();
    }
    return false;
}

}  // namespace

const json* ArgReader::find(const char* key) const {
    // A non-object args value, such as null or an array, makes every key absent, so required
    // getters report it missing.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

std::string ArgReader::missing(const char* key) const {
    // Example: command resize without width gives "command resize missing required key width".
    return "command " + command_ + " missing required key " + key;
}

std::string ArgReader::invalid(const char* key, const json& v, const char* expected) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid type: " +
           describe_json(v) + ", expected " + expected;
}

Result<std::string> ArgReader::text(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_string()) return error(invalid(key, *v, "a string"));
    return v->get<std::string>();
}

Result<bool> ArgReader::flag(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_boolean()) return error(invalid(key, *v, "a boolean"));
    return v->get<bool>();
}

Result<double> ArgReader::number(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    // Integers pass as numbers too and are converted to double.
    if (!v->is_number()) return error(invalid(key, *v, "f64"));
    return v->get<double>();
}

Result<double> ArgReader::coordinate(const char* key) const {
    auto n = number(key);
    // Only a successful number is checked; an error from number passes through unchanged.
    if (n && !std::isfinite(n.value())) return error("位置不合法：" + std::string(key) + " 须为有限数");
    return n;
}

Result<double> ArgReader::extent(const char* key) const {
    auto n = number(key);
    // Zero is allowed. Negative and non-finite values are rejected.
    if (n && !(std::isfinite(n.value()) && n.value() >= 0))
        return error("尺寸不合法：" + std::string(key) + " 须为不小于 0 的有限数");
    return n;
}

Result<std::uint32_t> ArgReader::index(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!is_index(*v)) return error(invalid(key, *v, "u32"));
    // is_index has already bounded the value, so the conversion keeps it exact.
    return v->get<std::uint32_t>();
}

Result<std::vector<std::uint8_t>> ArgReader::bytes(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_array()) return error(invalid(key, *v, "a sequence of u8"));
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (const auto& b : *v) {
        // Each element is checked: 256 or -1 rejects the whole list, and the error names that
        // element rather than the list.
        if (!is_index(b) || b.get<std::uint32_t>() > 255) return error(invalid(key, b, "u8"));
        out.push_back(std::uint8_t(b.get<std::uint32_t>()));
    }
    return out;
}

Result<std::vector<std::string>> ArgReader::texts(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_array()) return error(invalid(key, *v, "a sequence of strings"));
    std::vector<std::string> out;
    for (const auto& t : *v) {
        // The first element that is not a string fails the whole list, with its own description.
        if (!t.is_string()) return error(invalid(key, t, "a string"));
        out.push_back(t.get<std::string>());
    }
    return out;
}

Result<std::vector<std::uint32_t>> ArgReader::indexes(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_array()) return error(invalid(key, *v, "a sequence of u32"));
    std::vector<std::uint32_t> out;
    for (const auto& n : *v) {
        if (!is_index(n)) return error(invalid(key, n, "u32"));
        out.push_back(n.get<std::uint32_t>());
    }
    return out;
}

Result<ArgReader> ArgReader::object(const char* key) const {
    auto v = find(key);
    if (!v) return error(missing(key));
    if (!v->is_object()) return error(invalid(key, *v, "a map"));
    // The child reader refers into the same JSON, so it must not outlive the arguments it came
    // from.
    return ArgReader(command_, *v);
}

Result<std::string> ArgReader::text_or(const char* key, std::string fallback) const {
    auto v = find(key);
    // A null value takes the fallback just like an absent key.
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) return error(invalid(key, *v, "a string"));
    return v->get<std::string>();
}

Result<bool> ArgReader::flag_or(const char* key, bool fallback) const {
    auto v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_boolean()) return error(invalid(key, *v, "a boolean"));
    return v->get<bool>();
}

Result<double> ArgReader::number_or(const char* key, double fallback) const {
    auto v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number()) return error(invalid(key, *v, "f64"));
    return v->get<double>();
}

Result<std::optional<std::uint32_t>> ArgReader::index_opt(const char* key) const {
    auto v = find(key);
    // Absent or null gives an empty optional, which is a success and not an error.
    if (!v || v->is_null()) return std::optional<std::uint32_t>{};
    if (!is_index(*v)) return error(invalid(key, *v, "u32"));
    return std::optional<std::uint32_t>{v->get<std::uint32_t>()};
}

Result<std::optional<std::string>> ArgReader::text_opt(const char* key) const {
    auto v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return error(invalid(key, *v, "a string"));
    return std::optional<std::string>{v->get<std::string>()};
}

}  // namespace tessly
