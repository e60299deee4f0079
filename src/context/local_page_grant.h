#pragma once
// LocalPageGrant: the one permission grant of the built-in page operations.
// It admits a fixed list of operations ("plugin:<group>|<operation>") for
// pages of the local origin in the client's four windows, and scopes the
// opener to mailto:, tel:, http: and https: addresses.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessly {

// "Command {name} not allowed by ACL".
std::string acl_refusal(std::string_view name);

class LocalPageGrant {
public:
    static const LocalPageGrant& get();

    // The admitted operations by full name, in byte order.
    const std::vector<std::string>& operations() const { return operations_; }
    const std::vector<std::string>& window_labels() const { return labels_; }

    bool allows_operation(std::string_view full_name) const;
    bool allows_window(std::string_view label) const;
    // The opener's scope for open_url.
    bool opener_scope_allows(std::string_view url) const;

    // Admission of one call of a built-in operation: the name must be listed,
    // the page must be on the local origin and the window one of the four.
    Status admit(std::string_view full_name, std::string_view page_url,
                 std::string_view label) const;

private:
    LocalPageGrant();
    std::vector<std::string> operations_;
    // The client's own operations (speech), admitted on the same terms.
    std::vector<std::string> host_operations_;
    std::vector<std::string> labels_;
};

}  // namespace tessly
