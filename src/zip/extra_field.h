#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ew::zip {

// Whether every field of a record's extra bytes fits in them. Fewer than 4 zero bytes left over
// at the end are padding, as zipalign leaves them; other bytes there begin a field that does not
// fit, which libzip refuses.
bool extra_fields_fit(std::string_view extra);

// The data of the first extra field with `id`.
std::optional<std::string_view> find_extra_field(std::string_view extra, std::uint16_t id);

// How many extra fields with `id` there are.
std::size_t count_extra_fields(std::string_view extra, std::uint16_t id);

// The sizes and places a record keeps in 32 (disk: 16) bits, with all ones standing for a value
// in the zip64 extra field.
struct Zip64Values {
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  std::uint64_t offset = 0;
  std::uint32_t disk = 0;
};

// Takes the values marked as standing in the zip64 extra field from it, in its order; the others
// stay as recorded, whatever the field holds. Fails when a marked value has no field to come from,
// and, when `exact`, when the field holds more than the marked values, but for the values that
// follow them in the field's order (size, compressed size, offset, disk) where the marked ones
// come first, each the record's own: a reader taking the values by position would read others.
bool apply_zip64_field(std::string_view extra, Zip64Values& values, bool exact);

}  // namespace ew::zip
