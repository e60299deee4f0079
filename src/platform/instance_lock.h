#pragma once
// The single instance's authority: an exclusive lock on a file, held for the
// client's whole life. The system frees it when the process ends, however it
// ends, so a frozen client keeps it and a dead one never does. The hand-over
// socket carries messages only; whoever holds this lock owns the socket.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessly {

class InstanceLock {
public:
    enum class Outcome { taken, held_elsewhere, failed };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() { release(); }

    // One try, without waiting. Held by another open of the file (in this
    // process or another) answers held_elsewhere; a file that cannot be
    // opened or locked answers failed, with error() saying why. Never throws.
    Outcome try_take(const std::filesystem::path& file);
    bool held() const { return handle_ != kNone; }
    const std::string& error() const { return error_; }
    void release();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
    std::string error_;
};

// The client's lock file, beside the hand-over socket in the user's private
// temporary folder (Linux: "<identifier>-<uid>.lock"; Windows:
// "<identifier>.lock" in the user's own temp folder). Empty when there is no
// such folder.
std::filesystem::path instance_lock_path(const std::string& identifier);

}  // namespace tessly
