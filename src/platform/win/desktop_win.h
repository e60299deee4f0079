#pragma once
// Small Windows desktop services without Qt: the file manager and the
// per-user name of the single-instance channel.
#ifdef _WIN32

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessly::win {

// explorer.exe in the Windows folder, by its absolute path: a search of the
// working folder and PATH could find another program of that name.
std::string explorer_path();

// The one argument that opens the file's folder with the file selected.
std::vector<std::string> select_in_explorer_args(const std::filesystem::path& file);

// Starts explorer with that argument and does not wait for it.
Status reveal_in_explorer(const std::filesystem::path& file);

// "<identifier>-<the user's SID>": the single-instance channel's name. Named
// pipes are machine-wide, so the name must tell users apart; the SID does,
// unlike a user name, which the environment can fake and domains repeat.
// Falls back to the user name when the SID cannot be read.
std::string single_instance_name(const std::string& identifier);

}  // namespace tessly::win

#endif
