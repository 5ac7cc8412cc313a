#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// An entry's name as UTF-8 text from its central record's bytes: as they are when the record's
// flag says UTF-8 (which they must then be), else read as code page 437. An Info-ZIP Unicode path
// field in `extra` that vouches for these name bytes (its CRC-32 matches them) must name the same
// bytes, and then they are UTF-8 as they are; one naming others is refused, as it gives the entry
// two names; so is more than one such field. The name is appended to `names`, which is left as it
// was on failure.
Result<void, ZipFailure> decode_name(std::string_view raw, bool utf8_flag, std::string_view extra,
                                     std::string& names);

// Fails where the Unicode path fields in a local header's `extra` give its name bytes `raw` a
// second reading, by the rule above.
Result<void, ZipFailure> check_unicode_path(std::string_view raw, std::string_view extra);

}  // namespace ew::zip
