#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// An entry's name as UTF-8 text from its central record's bytes `raw`, appended to `names`, which
// is left as it was on failure. Flagged UTF-8, the bytes are the name, and must be UTF-8.
// Unflagged, a name made on FAT, HPFS, NTFS or VFAT (`made_on`, the high byte of "version made
// by") is read as code page 437; one made elsewhere, Unix above all, is its bytes as the system
// held them: taken where they are UTF-8 and refused otherwise, as then no reading is sure to be
// the one its author meant. An Info-ZIP Unicode path field in `extra` that vouches for these bytes
// (its CRC-32 matches them) gives the name instead, and must name the bytes themselves or,
// unflagged, their code page 437 reading; one naming other text is refused, as it gives the entry
// two names, and so is more than one such field.
Result<void, ZipFailure> decode_name(std::string_view raw, bool utf8_flag, std::uint8_t made_on,
                                     std::string_view extra, std::string& names);

// Fails where the Unicode path fields in a local header's `extra` give its name bytes `raw` a
// reading other than `name`, the entry's name by its central record.
Result<void, ZipFailure> check_unicode_path(std::string_view raw, bool utf8_flag, std::string_view extra,
                                            std::string_view name);

}  // namespace ew::zip
