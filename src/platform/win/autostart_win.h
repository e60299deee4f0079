#pragma once
// Start at log-on on Windows: a value under the user's Run key and the
// approval marker Explorer keeps beside it in StartupApproved\Run. No Qt.
#ifdef _WIN32

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessly::win {

// The name of both values.
inline constexpr const wchar_t* kAutostartValueName = L"Tessly";

// What Explorer writes for an approved entry: 2, then eleven zeros.
inline constexpr std::uint8_t kApprovedMarker[12] = {2};

// Whether the marker lets the entry start: yes when it is missing (empty),
// shorter than 8 bytes, or its last 8 bytes are all zero; Explorer puts the
// time the user switched the entry off there.
bool marker_allows_start(std::span<const std::uint8_t> marker);

// The Run command: the program path quoted, then the arguments.
std::wstring autostart_command(const std::string& program, const std::vector<std::string>& args);

// Writes the Run value and the approval marker (which re-approves an entry
// the user had switched off).
Status autostart_enable(const std::string& program, const std::vector<std::string>& args);

// Deletes the Run value only; the marker stays. The system's not-found error
// when there is none.
Status autostart_disable();

// The Run value exists and its marker allows it to start.
Result<bool> autostart_is_enabled();

}  // namespace tessly::win

#endif
