/*
 * Formats the values that diagnostic lines print: query results as Some/None, positions and sizes,
 * and numbers in several fixed styles. Non-finite numbers skip every style and print as NaN, inf
 * or -inf.
 */
#include "diagnostics/report_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/json_io.h"
#include "shell/page_globals.h"

namespace tessly::report {

namespace {
// NaN and the infinities have no JSON form; written as the words.
std::string non_finite(double v) { return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf"); }

double half_even(double v) {
    if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
    return std::round(v);
}
}  // namespace

std::string visibility(const Result<bool>& r) {
    if (!r) return "None";
    return r.value() ? "Some(true)" : "Some(false)";
}

std::string quoted(const Result<std::string>& r) {
    if (!r) return "None";
    return "Some(" + script_quoted(r.value()) + ")";
}

std::string position(const platform::PhysicalPosition& p) {
    return "PhysicalPosition { x: " + std::to_string(p.x) + ", y: " + std::to_string(p.y) + " }";
}

std::string size(const platform::PhysicalSize& s) {
    return "PhysicalSize { width: " + std::to_string(s.width) + ", height: " + std::to_string(s.height) + " }";
}

std::string factor(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    // The shortest digits that read back as v, as d.ddde±x.
    char buf[64];
    // Scientific format with no precision yields the shortest digits that read back exactly, e.g.
    // 1.25 becomes "1.25e+00", which is then split into sign, digits and exponent.
    auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string sci(buf, end);
    const auto e = sci.find('e');
    const int exp = std::stoi(sci.substr(e + 1));
    std::string sign = sci[0] == '-' ? "-" : "";
    std::string digits;
    for (char c : sci.substr(sign.size(), e - sign.size()))
        if (c != '.') digits.push_back(c);
    // From 1e16 up or below 1e-4 the exponent form stays. For 5e-5, to_chars gives "5e-05": digits
    // "5" and exponent -5 give "5e-5".
    if (v != 0 && (exp < -4 || exp >= 16)) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        return sign + mantissa + "e" + std::to_string(exp);
    }
    std::string whole_part, fraction;
    // Otherwise the decimal point is placed. For 0.0025, digits "25" with exponent -3 get two
    // leading zeros, giving "0.0025". For 1200, digits "12" with exponent 3 are padded to
    // "1200.0".
    if (exp < 0) {
        whole_part = "0";
        fraction = std::string(std::size_t(-exp - 1), '0') + digits;
    } else if (std::size_t(exp) + 1 >= digits.size()) {
        whole_part = digits + std::string(std::size_t(exp) + 1 - digits.size(), '0');
    } else {
        whole_part = digits.substr(0, std::size_t(exp) + 1);
        fraction = digits.substr(std::size_t(exp) + 1);
    }
    return sign + whole_part + "." + (fraction.empty() ? "0" : fraction);
}

std::string plain_number(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    return json_io::format_script_number(v);
}

std::string whole(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    const double r = half_even(v);
    char buf[64];
    // Comparing r with 0 turns -0.0 into 0.0, so -0.4 prints "0" rather than "-0".
    std::snprintf(buf, sizeof buf, "%.0f", r == 0 ? 0.0 : r);
    return buf;
}

std::string signed_whole(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    std::string w = whole(v);
    return w.front() == '-' ? w : "+" + w;
}

}  // namespace tessly::report
