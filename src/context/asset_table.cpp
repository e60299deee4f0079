#include "context/asset_table.h"

#include <fstream>
#include <sstream>

namespace tessly {
const AssetTable& embedded_page_set() {
    static AssetTable t;
    return t;
}
std::optional<ServedAsset> serve_asset(const AssetTable&, std::string_view path) {
    std::string p(path);
    if (auto q = p.find('?'); q != std::string::npos) p.resize(q);
    if (p.empty() || p == "/") p = "/index.html";
    for (std::string root : {std::string(TESSLY_SOURCE_DIR "/web"), std::string(TESSLY_SOURCE_DIR "/tests/e2e/pages")}) {
        std::string rel = p;
        if (rel.rfind("/_test/", 0) == 0) rel = rel.substr(6);
        std::ifstream f(root + rel, std::ios::binary);
        if (!f) continue;
        std::stringstream ss;
        ss << f.rdbuf();
        std::string ct = "text/html";
        if (p.ends_with(".js")) ct = "text/javascript";
        return ServedAsset{p, ss.str(), ct};
    }
    std::ifstream f(TESSLY_SOURCE_DIR "/web/index.html", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ServedAsset{"/index.html", ss.str(), "text/html"};
}
}  // namespace tessly
