// tessly_gen_unicode_escapes: writes the table of the code points that a
// quoted page-script text spells as \u{...}, from the Unicode Character
// Database, so the table follows the data and never a hand-made list:
//
//   general category Cc, Cf, Cs, Co, Cn (control, format, surrogate, private
//   use, unassigned), Zl, Zp (line and paragraph separators), Zs except
//   U+0020 (spaces other than the ASCII space), and every code point with
//   the property Grapheme_Extend (it would join the character before it).
//
// usage: tessly_gen_unicode_escapes UCD_DIR OUTPUT
// UCD_DIR holds extracted/DerivedGeneralCategory.txt and
// DerivedCoreProperties.txt (Debian's unicode-data: /usr/share/unicode).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCodePoints = 0x110000;

struct Failure {
    std::string message;
};

std::string u_plus(std::uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::uint32_t code_point(const std::string& hex, const std::string& where) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(hex, &used, 16);
    } catch (...) {
        used = 0;
    }
    if (used != hex.size() || hex.empty() || v >= kCodePoints) throw Failure{where + ": bad code point " + hex};
    return static_cast<std::uint32_t>(v);
}

struct Data {
    std::string version;                      // from the "# Name-X.Y.Z.txt" first line
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // first, last
    std::vector<std::string> values;
};

// "XXXX[..YYYY] ; Value # comment" lines.
Data read_ucd(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw Failure{file.string() + ": cannot be read"};
    Data data;
    std::string line;
    const std::string name = file.stem().string() + "-";
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        const std::string where = file.string() + ":" + std::to_string(n);
        if (n == 1 && line.rfind("# " + name, 0) == 0) {
            data.version = line.substr(2 + name.size());
            data.version = data.version.substr(0, data.version.rfind(".txt"));
        }
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto semi = line.find(';');
        if (semi == std::string::npos) throw Failure{where + ": no ';'"};
        std::string range = trim(line.substr(0, semi));
        std::string value = trim(line.substr(semi + 1));
        auto dots = range.find("..");
        std::uint32_t first = code_point(range.substr(0, dots), where);
        std::uint32_t last = dots == std::string::npos ? first : code_point(range.substr(dots + 2), where);
        if (last < first) throw Failure{where + ": range ends before it starts"};
        data.ranges.emplace_back(first, last);
        data.values.push_back(value);
    }
    if (data.version.empty()) throw Failure{file.string() + ": no version in its first line"};
    return data;
}

int run(const fs::path& ucd, const fs::path& output) {
    const Data categories = read_ucd(ucd / "extracted" / "DerivedGeneralCategory.txt");
    const Data properties = read_ucd(ucd / "DerivedCoreProperties.txt");
    if (categories.version != properties.version)
        throw Failure{"the two files are of different Unicode versions (" + categories.version + ", " +
                      properties.version + ")"};

    static const std::set<std::string> kEscapedCategories = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"};
    std::vector<char> category_seen(kCodePoints, 0);
    std::vector<char> escaped(kCodePoints, 0);
    for (std::size_t i = 0; i < categories.ranges.size(); ++i) {
        const auto& value = categories.values[i];
        for (std::uint32_t cp = categories.ranges[i].first; cp <= categories.ranges[i].second; ++cp) {
            if (category_seen[cp]) throw Failure{u_plus(cp) + " has two general categories"};
            category_seen[cp] = 1;
            if (kEscapedCategories.count(value) || (value == "Zs" && cp != 0x20)) escaped[cp] = 1;
        }
    }
    for (std::uint32_t cp = 0; cp < kCodePoints; ++cp)
        if (!category_seen[cp]) throw Failure{u_plus(cp) + " has no general category"};
    std::size_t extenders = 0;
    for (std::size_t i = 0; i < properties.ranges.size(); ++i) {
        if (properties.values[i] != "Grapheme_Extend") continue;
        for (std::uint32_t cp = properties.ranges[i].first; cp <= properties.ranges[i].second; ++cp) {
            escaped[cp] = 1;
            ++extenders;
        }
    }
    if (extenders == 0) throw Failure{"DerivedCoreProperties.txt lists no Grapheme_Extend code point"};

    std::ostringstream out;
    out << "// Generated by tools/unicode-escapes from the Unicode Character Database " << categories.version
        << "\n// (DerivedGeneralCategory.txt, DerivedCoreProperties.txt); do not edit.\n"
        << "inline constexpr EscapeRange kEscapeTable[] = {\n";
    std::size_t count = 0;
    for (std::uint32_t cp = 0; cp < kCodePoints;) {
        if (!escaped[cp]) {
            ++cp;
            continue;
        }
        std::uint32_t last = cp;
        while (last + 1 < kCodePoints && escaped[last + 1]) ++last;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s{0x%X, 0x%X},", count % 4 == 0 ? "\n    " : " ", cp, last);
        out << buf;
        ++count;
        cp = last + 1;
    }
    out << "\n};\n";

    // Rewritten only when it changes, so an unchanged table rebuilds nothing.
    std::ifstream old(output, std::ios::binary);
    std::ostringstream before;
    before << old.rdbuf();
    if (old && before.str() == out.str()) return 0;
    old.close();
    fs::create_directories(output.parent_path());
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) throw Failure{output.string() + ": cannot be written"};
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessly_gen_unicode_escapes UCD_DIR OUTPUT\n");
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const Failure& f) {
        std::fprintf(stderr, "tessly_gen_unicode_escapes: error: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessly_gen_unicode_escapes: error: %s\n", e.what());
    }
    return 1;
}
