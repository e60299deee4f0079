// Decoding the packed page set: our request path against the Debian brotli CLI.
//
// Ours: serve_asset() on every entry's key, the whole request path (key
// resolution, a fresh decode into a new buffer, the content type), in process.
//
// Reference: the same streams, written to files, decoded by `brotli -t`, which
// runs the full decoder and throws the output away (with -c the 1.0.9 CLI takes
// only one file, so -t is what lets one process decode many). Each run is
// timed from spawn to exit. Every run is paired with a run of the same
// length over one-byte empty streams, and that time is subtracted: it is the
// process start and the per-file open, read and decoder set-up, which ours
// never pays. (That also takes away the CLI's per-stream decoder set-up, which
// ours does pay, so the comparison leans slightly against ours.)
//
// Both sides decode every stream the same number of times, interleaved in
// rounds so that machine noise falls on both; the figure is the ratio of the
// total times. While web/ holds less than 1 MB (the real set is about 2.4 MB),
// a generated text-like corpus of that size is packed at start-up with the
// packer's own code and benched with it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "context/asset_serve.h"
#include "context/asset_table.h"
#include "page_pack.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tessly;

namespace {

constexpr std::size_t kCorpusBytes = 2'400'000;
constexpr std::size_t kRealSetThreshold = 1'000'000;

// ---- A corpus shaped like the page set's text: HTML, scripts, style sheets, SVG.

class Words {
public:
    explicit Words(std::mt19937& rng) : rng_(rng) {
        static const char* syllables[] = {"ca", "lo", "re", "mi", "tu", "sen", "dar", "ko", "ri", "pa",
                                          "ne", "vi", "go", "ul", "st", "mer", "fo", "ti", "an", "el"};
        std::uniform_int_distribution<int> len(1, 4), pick(0, 19);
        for (int i = 0; i < 1500; ++i) {
            std::string w;
            for (int n = len(rng_); n > 0; --n) w += syllables[pick(rng_)];
            words_.push_back(w);
        }
    }
    // Zipf-like: a few names are everywhere, most are rare, as in real code.
    const std::string& word() {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
        return words_[static_cast<std::size_t>(std::pow(u, 3) * words_.size()) % words_.size()];
    }
    std::string camel() {
        std::string a = word(), b = word();
        b[0] = static_cast<char>(b[0] - 'a' + 'A');
        return a + b;
    }
    std::string chinese(int chars) {
        static const char* han[] = {"作", "业", "课", "表", "班", "级", "提", "醒", "时", "间", "上", "下",
                                    "语", "文", "数", "学", "英", "今", "日", "天", "气", "老", "师", "设"};
        std::string s;
        for (int i = 0; i < chars; ++i) s += han[rng_() % 24];
        return s;
    }
    int number(int max) { return static_cast<int>(rng_() % static_cast<unsigned>(max)); }

private:
    std::mt19937& rng_;
    std::vector<std::string> words_;
};

std::string script_text(Words& w, std::size_t size) {
    std::string s = "\"use strict\";\n(function () {\n";
    while (s.size() < size) {
        switch (w.number(6)) {
        case 0: s += "  function " + w.camel() + "(" + w.word() + ", " + w.word() + ") {\n"; break;
        case 1: s += "    const " + w.camel() + " = await api.get(\"/api/" + w.word() + "?d=\" + " + w.word() + ");\n"; break;
        case 2: s += "    if (!" + w.word() + "." + w.camel() + ") return " + std::to_string(w.number(100)) + ";\n"; break;
        case 3: s += "    el.textContent = \"" + w.chinese(2 + w.number(8)) + "\" + " + w.camel() + ";\n"; break;
        case 4: s += "  }\n"; break;
        default: s += "    " + w.word() + "." + w.camel() + "(" + w.word() + ", { " + w.word() + ": true });\n";
        }
    }
    return s + "})();\n";
}

std::string style_text(Words& w, std::size_t size) {
    std::string s;
    while (s.size() < size) {
        s += "." + w.word() + "-" + w.word() + " { margin: " + std::to_string(w.number(24)) + "px " +
             std::to_string(w.number(24)) + "px; color: #" + std::to_string(100 + w.number(899)) +
             "; border-radius: " + std::to_string(w.number(12)) + "px; }\n";
    }
    return s;
}

std::string page_text(Words& w, std::size_t size) {
    std::string s = "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + w.chinese(4) +
                    "</title></head>\n<body>\n";
    while (s.size() < size)
        s += "  <div class=\"" + w.word() + " " + w.word() + "\"><span id=\"" + w.camel() + "\">" +
             w.chinese(1 + w.number(12)) + "</span><button data-" + w.word() + "=\"" + w.word() + "\">" +
             w.chinese(2) + "</button></div>\n";
    return s + "</body></html>\n";
}

std::string icon_text(Words& w, std::size_t size) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"><path d=\"M";
    while (s.size() < size) s += std::to_string(w.number(640) / 10.0).substr(0, 4) + " " + std::to_string(w.number(64)) + "L";
    return s + "Z\" fill=\"#4a90d9\"/></svg>\n";
}

// The real set's text files by kind and size, scaled up to kCorpusBytes.
void write_corpus(const fs::path& dir) {
    const std::vector<std::size_t> scripts = {103'000, 99'000, 80'000, 60'000, 52'000, 40'000, 30'000,
                                              22'000, 14'000, 9'000, 6'000, 4'000, 2'500, 1'200};
    const std::vector<std::size_t> styles = {127'000, 24'000, 18'000, 6'000};
    std::vector<std::size_t> pages;
    const std::vector<std::size_t> icons(62, 1'500);
    for (std::size_t i = 0; i < 13; ++i) pages.push_back(4'000 + 3'000 * i);
    std::size_t base = 0;
    for (const auto* sizes : std::initializer_list<const std::vector<std::size_t>*>{&scripts, &styles, &pages, &icons})
        for (std::size_t n : *sizes) base += n;
    const double scale = double(kCorpusBytes) / double(base);

    std::mt19937 rng(20260929);
    Words w(rng);
    auto put = [&](const std::string& name, std::string (*make)(Words&, std::size_t), std::size_t size) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << make(w, static_cast<std::size_t>(double(size) * scale));
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) put("app/assets/s" + std::to_string(i) + ".js", script_text, scripts[i]);
    for (std::size_t i = 0; i < styles.size(); ++i) put("app/assets/c" + std::to_string(i) + ".css", style_text, styles[i]);
    for (std::size_t i = 0; i < pages.size(); ++i) put("app/p" + std::to_string(i) + ".html", page_text, pages[i]);
    for (std::size_t i = 0; i < icons.size(); ++i) put("app/assets/wxicons/" + std::to_string(100 + i) + ".svg", icon_text, icons[i]);
}

// ---- Timing.

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `brotli -t` over the files (one process per batch), output discarded.
double time_cli(const std::vector<std::string>& files, bool& ok) {
    constexpr std::size_t kBatch = 2000;
    double total = 0;
    for (std::size_t start = 0; start < files.size(); start += kBatch) {
        std::vector<char*> argv = {const_cast<char*>("brotli"), const_cast<char*>("-t")};
        for (std::size_t i = start; i < std::min(files.size(), start + kBatch); ++i)
            argv.push_back(const_cast<char*>(files[i].c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto t0 = Clock::now();
        const int err = posix_spawnp(&pid, "brotli", &actions, nullptr, argv.data(), environ);
        int status = 0;
        if (err == 0) waitpid(pid, &status, 0);
        total += seconds(Clock::now() - t0);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    return total;
}

}  // namespace

int main() {
    // The table to bench: the embedded page set, plus the generated corpus while it is small.
    const AssetTable& embedded = embedded_page_set();
    std::size_t embedded_bytes = 0;
    for (const auto& e : embedded) embedded_bytes += e.size;
    std::vector<AssetEntry> entries(embedded.begin(), embedded.end());

    const fs::path work = fs::temp_directory_path() / ("tessly-bench-assets-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::vector<pagepack::PackedFile> corpus;
    if (embedded_bytes < kRealSetThreshold) {
        write_corpus(work / "corpus");
        corpus = pagepack::pack_roots({{work / "corpus", "/_corpus"}});
        for (const auto& f : corpus) entries.push_back({f.key, f.stream, f.size});
        std::sort(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
    }
    const AssetTable table(entries);

    std::size_t file_bytes = 0, stream_bytes = 0, corpus_bytes = 0, corpus_stream = 0;
    for (const auto& e : table) file_bytes += e.size, stream_bytes += e.data.size();
    for (const auto& f : corpus) corpus_bytes += f.size, corpus_stream += f.stream.size();
    std::printf("embedded page set: %zu files, %zu bytes\n", embedded.size(), embedded_bytes);
    if (!corpus.empty())
        std::printf("generated text-like corpus: %zu files, %zu bytes in %zu bytes of streams\n", corpus.size(),
                    corpus_bytes, corpus_stream);
    std::printf("measured: %zu files, %zu bytes in %zu bytes of Brotli streams\n", table.size(), file_bytes,
                stream_bytes);

    // The reference's inputs: each stream as a file, and an empty stream.
    std::vector<std::string> stream_files, empty_files;
    const auto empty_stream = pagepack::compress_asset({}, "/empty");
    std::ofstream(work / "empty.br", std::ios::binary)
        .write(reinterpret_cast<const char*>(empty_stream.data()), static_cast<std::streamsize>(empty_stream.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& e = table.entries()[i];
        const fs::path p = work / (std::to_string(i) + ".br");
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(e.data.data()), static_cast<std::streamsize>(e.data.size()));
        stream_files.push_back(p.string());
        empty_files.push_back((work / "empty.br").string());
    }

    // One pass of ours, checked, and used to size the rounds.
    std::size_t sink = 0;
    auto ours_pass = [&] {
        for (const auto& e : table) {
            const auto served = serve_asset(table, e.key);
            if (!served || served->body.size() != e.size) {
                std::fprintf(stderr, "bench_assets: %.*s does not decode\n", int(e.key.size()), e.key.data());
                fs::remove_all(work);
                std::exit(1);
            }
            sink += served->body.size();
        }
    };
    bool cli_ok = true;
    time_cli(stream_files, cli_ok);
    if (!cli_ok) {
        std::fprintf(stderr, "bench_assets: `brotli -t` failed or is missing (apt-get install brotli)\n");
        fs::remove_all(work);
        return 1;
    }
    const auto t0 = Clock::now();
    ours_pass();
    const double pass = std::max(seconds(Clock::now() - t0), 1e-5);
    const int passes = std::clamp(static_cast<int>(0.25 / pass), 1, 400);
    constexpr int kRounds = 8;

    std::vector<std::string> round_files, round_empty;
    for (int p = 0; p < passes; ++p) {
        round_files.insert(round_files.end(), stream_files.begin(), stream_files.end());
        round_empty.insert(round_empty.end(), empty_files.begin(), empty_files.end());
    }
    double ours = 0, cli = 0, overhead = 0;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int p = 0; p < passes; ++p) ours_pass();
        ours += seconds(Clock::now() - start);
        cli += time_cli(round_files, cli_ok);
        overhead += time_cli(round_empty, cli_ok);
    }
    fs::remove_all(work);
    if (!cli_ok) {
        std::fprintf(stderr, "bench_assets: `brotli -t` failed during the runs\n");
        return 1;
    }

    const double decodes = double(kRounds) * passes;
    const double reference = cli - overhead;
    std::printf("decoded the whole set %d times on each side (%d rounds of %d); ours served %zu bytes\n",
                int(decodes), kRounds, passes, sink);
    std::printf("ours (serve_asset per entry):  %.3f s, %.2f ms per set\n", ours, 1e3 * ours / decodes);
    std::printf("brotli -t:                     %.3f s, less %.3f s for the same runs over empty streams\n", cli,
                overhead);
    std::printf("reference:                     %.3f s, %.2f ms per set\n", reference, 1e3 * reference / decodes);
    std::printf("ratio ours/reference: %.2f\n", ours / reference);
    return 0;
}
