#pragma once
// Reads the named arguments of one page command or built-in operation; the
// first failing one decides the rejection text ("command <name> missing
// required key <key>", "invalid args `<key>` for command `<name>`: …").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tessly {

class ArgReader {
public:
    ArgReader(const std::string& command, const nlohmann::json& args) : command_(command), args_(args) {}

    Result<std::string> text(const char* key) const;
    Result<bool> flag(const char* key) const;
    Result<double> number(const char* key) const;
    // Window geometry from pages, logical pixels: a finite number (a
    // position), or a finite number not below zero (a size).
    Result<double> coordinate(const char* key) const;
    Result<double> extent(const char* key) const;
    // A non-negative whole number (resource ids, positions).
    Result<std::uint32_t> index(const char* key) const;
    Result<std::vector<std::uint8_t>> bytes(const char* key) const;
    Result<std::vector<std::string>> texts(const char* key) const;
    Result<std::vector<std::uint32_t>> indexes(const char* key) const;
    // A member that must be an object: its own reader (same command name).
    Result<ArgReader> object(const char* key) const;

    // Optional members: absent or null gives the fallback.
    Result<std::string> text_or(const char* key, std::string fallback) const;
    Result<bool> flag_or(const char* key, bool fallback) const;
    Result<double> number_or(const char* key, double fallback) const;
    // Absent or null: nothing.
    Result<std::optional<std::uint32_t>> index_opt(const char* key) const;
    Result<std::optional<std::string>> text_opt(const char* key) const;

    const nlohmann::json* find(const char* key) const;
    const std::string& command() const { return command_; }
    std::string missing(const char* key) const;
    std::string invalid(const char* key, const nlohmann::json& v, const char* expected) const;

private:
    std::string command_;
    const nlohmann::json& args_;
};

// Paths cross the page API as UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// How a JSON value is named in a rejection ("string \"x\"", "integer `1`").
std::string describe_json(const nlohmann::json& v);

}  // namespace tessly
