#pragma once
// The four fixed page scripts the client hands to a window's web view: the
// settings probe (settle thread), the widget and page probes (--probe=) and
// the fetch script (--selftest). The probes report through `probe_report`;
// the fetch script through the page's title.

namespace tessly::probes {

const char* settings_probe();
const char* widget_probe();
const char* page_probe();
const char* fetch_script();

}  // namespace tessly::probes
