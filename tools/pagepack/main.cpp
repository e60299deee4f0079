// tessly_pack_pages: turns folders of page files into the C++ source of the
// embedded asset table. Run by the build (see TesslyPackPages.cmake).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "page_pack.h"

namespace fs = std::filesystem;
using namespace tessly::pagepack;

namespace {

// Printed for any unknown option, any option missing its values, and when --output is absent.
constexpr const char* kUsage =
    "usage: tessly_pack_pages --output FILE [--style literal|array] [--accessor NAME]\n"
    "                         [--root DIR PREFIX]...\n"
    "Packs every file under each DIR, keyed PREFIX + \"/\" + its path below DIR\n"
    "(PREFIX \"/\" for the origin's root).\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "tessly_pack_pages: error: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path output;
    Style style = Style::literal;
    std::string accessor = "embedded_page_set";
    std::vector<Root> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // left counts the arguments after this one, so an option without its value falls through
        // to the usage branch instead of reading past argv.
        const int left = argc - i - 1;
        if (arg == "--output" && left >= 1) {
            output = fs::path(argv[++i]);
        } else if (arg == "--style" && left >= 1) {
            const std::string_view value = argv[++i];
            if (value != "literal" && value != "array") return fail("unknown style: " + std::string(value));
            style = value == "array" ? Style::array : Style::literal;
        } else if (arg == "--accessor" && left >= 1) {
            accessor = argv[++i];
        } else if (arg == "--root" && left >= 2) {
            fs::path dir = argv[i + 1];
            // --root takes two values, the folder and its key prefix; pack_roots checks the prefix
            // and the folder later.
            roots.push_back({std::move(dir), argv[i + 2]});
            i += 2;
        } else {
            std::fputs(kUsage, stderr);
            // Exit code 2 marks a usage error, while fail() returns 1 for errors in packing or
            // writing.
            return 2;
        }
    }
    if (output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    try {
        // Errors in packing or emitting arrive as exceptions and become exit code 1 through
        // fail().
        const std::string source = emit_source(pack_roots(roots), style, accessor);
        // Write beside the target and rename, so a failed run never leaves a
        // half-written source that looks up to date.
        fs::path temp = output;
        temp += ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(source.data(), static_cast<std::streamsize>(source.size()));
            // flush reports a failed open or write, and the stream closes at the end of the block,
            // before the rename.
            if (!out.flush()) return fail("cannot write " + temp.string());
        }
        // A failed rename throws, and the catch below reports it in the same way.
        fs::rename(temp, output);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
