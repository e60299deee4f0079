#pragma once
// How the diagnostic lines write values: a query that answered as
// Some(…), a failed one as None; texts quoted as page scripts quote them;
// positions and sizes in physical pixels.

#include <string>

#include "platform/host.h"

namespace tessly::report {

// Some(true), Some(false) or None.
std::string visibility(const Result<bool>& r);
// Some("…") or None.
std::string quoted(const Result<std::string>& r);

std::string position(const platform::PhysicalPosition& p);  // PhysicalPosition { x: X, y: Y }
std::string size(const platform::PhysicalSize& s);          // PhysicalSize { width: W, height: H }

// The shortest decimal that reads back as v, with at least one fractional
// digit ("1.0", "1.25"), in exponent form from 1e16 up and below 1e-4
// ("1e16", "5e-5").
std::string factor(double v);
// The shortest decimal, without a fraction when whole ("1.25", "2").
std::string plain_number(double v);
// To the nearest whole number, halves to the even one.
std::string whole(double v);
// The same with its sign always written ("+0", "-12").
std::string signed_whole(double v);

}  // namespace tessly::report
