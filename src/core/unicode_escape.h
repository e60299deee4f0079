#pragma once

namespace tessly {

// True for a code point that a quoted page-script text spells as \u{...}
// instead of writing it as it stands: anything not printable, and marks that
// would combine with the preceding character.
bool needs_unicode_escape(char32_t cp);

}  // namespace tessly
