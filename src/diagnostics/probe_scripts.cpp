/*
 * Hands out the four fixed page scripts, each a constant string defined in the included table.
 */
#include "diagnostics/probe_scripts.h"

#include "probe_scripts.inc"

namespace tessly::probes {

const char* settings_probe() { return kSettingsProbeJs; }
const char* widget_probe() { return kWidgetProbeJs; }
const char* page_probe() { return kPageProbeJs; }
const char* fetch_script() { return kFetchScriptJs; }

}  // namespace tessly::probes
