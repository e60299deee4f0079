/*
 * Table-driven checks of parse_url: valid inputs with the exact serialized form each must give,
 * then invalid inputs with the exact error text each must give.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace tessly {
namespace {

TEST(Url, ParsesAndSerializes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Serialization follows the WHATWG URL rules. The scheme is lowercased, and so is the host of
    // special schemes like https. The default port 443 is dropped and spaces are percent-encoded.
    // An http URL without a path gains '/', and non-ASCII path characters become percent-encoded
    // UTF-8 bytes.
    const Case cases[] = {
        {"qvl://app/app/index.html", "qvl://app/app/index.html"},
        {"QVL://App/x", "qvl://App/x"},  // non-special: the host keeps its case
        {"HTTPS://School.Example:443/a b?q=1 2#f", "https://school.example/a%20b?q=1%202#f"},
        {"http://127.0.0.1:47380", "http://127.0.0.1:47380/"},
        {"qvl://app/index.html?to=teacher&fs=1", "qvl://app/index.html?to=teacher&fs=1"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"qvl://app/课表.html", "qvl://app/%E8%AF%BE%E8%A1%A8.html"},
    };
    for (const auto& c : cases) {
        auto u = parse_url(c.in);
        // ASSERT stops the case before value() is read from a failed parse, and the message prints
        // the error.
        ASSERT_TRUE(u) << c.in << ": " << u.error();
        EXPECT_EQ(u.value().serialized, c.out);
    }
}

TEST(Url, Errors) {
    struct Case {
        const char* in;
        const char* error;
    };
    // Input without a valid scheme, including empty input and input starting with a digit, counts
    // as relative and fails without a base; bad ports, missing hosts and '<' in a domain each have
    // their own message.
    const Case cases[] = {
        {"app/index.html", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"1http://x/", "relative URL without a base"},
        {"https://x:99999/", "invalid port number"},
        {"https://x:8a/", "invalid port number"},
        {"https://", "empty host"},
        {"https://:443/x", "empty host"},
        {"https://a<b/", "invalid domain character"},
    };
    for (const auto& c : cases) {
        auto u = parse_url(c.in);
        ASSERT_FALSE(u) << c.in;
        EXPECT_EQ(u.error(), c.error) << c.in;
    }
}

}  // namespace
}  // namespace tessly
