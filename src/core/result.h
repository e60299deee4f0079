#pragma once
// Success-or-error-text results of the platform layer and the subsystems.
// Every native operation answers either a value or a short error text.

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tessly {

struct Error {
    std::string text;
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_).text; }
    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> v_;
};

// A result without a value.
class Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e.text)) {}
    static Status success() { return {}; }
    bool ok() const { return !err_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *err_; }

private:
    std::optional<std::string> err_;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

// A system error number as the client's error texts name it: "<text> (os error <n>)".
inline std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace tessly
