#include "zip/extra_field.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "zip/zip_format.h"

namespace ew::zip {
namespace {

// The little-endian number of `width` bytes at `at`.
std::uint64_t number_at(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

// The field at the front of `extra`, taken off it; none where fewer than 4 bytes are left or the
// field runs past the end.
std::optional<std::pair<std::uint64_t, std::string_view>> take_field(std::string_view& extra) {
  if (extra.size() < 4) return std::nullopt;
  const std::size_t length = number_at(extra, 2, 2);
  if (length > extra.size() - 4) return std::nullopt;
  auto field = std::pair{number_at(extra, 0, 2), extra.substr(4, length)};
  extra.remove_prefix(4 + length);
  return field;
}

}  // namespace

bool extra_fields_fit(std::string_view extra) {
  while (take_field(extra)) {
  }
  return extra.size() < 4 && std::ranges::all_of(extra, [](char c) { return c == 0; });
}

std::optional<std::string_view> find_extra_field(std::string_view extra, std::uint16_t id) {
  while (const auto field = take_field(extra)) {
    if (field->first == id) return field->second;
  }
  return std::nullopt;
}

std::size_t count_extra_fields(std::string_view extra, std::uint16_t id) {
  std::size_t count = 0;
  while (const auto field = take_field(extra)) count += field->first == id ? 1 : 0;
  return count;
}

bool apply_zip64_field(std::string_view extra, Zip64Values& values, bool exact) {
  const bool marked = values.size == kIn64Of32 || values.compressed == kIn64Of32 ||
                      values.offset == kIn64Of32 || values.disk == kIn64Of16;
  if (!marked) return true;
  auto field = find_extra_field(extra, kZip64Field);
  if (!field) return false;
  std::uint64_t disk_value = values.disk;
  struct Slot {
    std::uint64_t* value;
    std::size_t width;
    std::uint64_t all_ones;
  };
  const Slot slots[] = {{&values.size, 8, kIn64Of32},
                        {&values.compressed, 8, kIn64Of32},
                        {&values.offset, 8, kIn64Of32},
                        {&disk_value, 4, kIn64Of16}};
  std::size_t taken = 0;
  bool marked_first = true;
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    if (*slots[i].value != slots[i].all_ones) continue;
    if (field->size() < slots[i].width) return false;
    *slots[i].value = number_at(*field, 0, slots[i].width);
    field->remove_prefix(slots[i].width);
    marked_first = marked_first && taken == i;
    ++taken;
  }
  values.disk = static_cast<std::uint32_t>(disk_value);
  if (!exact || field->empty()) return true;
  // Go's writer adds the values after the marked ones: a reader taking the field's values by
  // position reads them, so they must be the record's own.
  if (!marked_first) return false;
  for (std::size_t i = taken; i < std::size(slots) && !field->empty(); ++i) {
    if (field->size() < slots[i].width || number_at(*field, 0, slots[i].width) != *slots[i].value)
      return false;
    field->remove_prefix(slots[i].width);
  }
  return field->empty();
}

}  // namespace ew::zip
