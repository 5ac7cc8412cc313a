#include "zip/extra_field.h"

#include "zip/little_endian.h"

namespace ew::zip {
namespace {

constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint64_t kIn64 = 0xFFFFFFFF;
constexpr std::uint32_t kDiskIn64 = 0xFFFF;

}  // namespace

bool extra_fields_fit(std::string_view extra) {
  while (extra.size() >= 4) {
    const std::size_t length = little_endian_16(extra.data() + 2);
    if (length > extra.size() - 4) return false;
    extra.remove_prefix(4 + length);
  }
  return true;
}

std::optional<std::string_view> find_extra_field(std::string_view extra, std::uint16_t id) {
  while (extra.size() >= 4) {
    const std::size_t length = little_endian_16(extra.data() + 2);
    if (length > extra.size() - 4) return std::nullopt;
    if (little_endian_16(extra.data()) == id) return extra.substr(4, length);
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

bool apply_zip64_field(std::string_view extra, Zip64Values& values) {
  const bool marked = values.size == kIn64 || values.compressed == kIn64 || values.offset == kIn64 ||
                      values.disk == kDiskIn64;
  if (!marked) return true;
  auto field = find_extra_field(extra, kZip64Field);
  if (!field) return false;
  for (std::uint64_t* value : {&values.size, &values.compressed, &values.offset}) {
    if (*value != kIn64) continue;
    if (field->size() < 8) return false;
    *value = little_endian_64(field->data());
    field->remove_prefix(8);
  }
  if (values.disk == kDiskIn64) {
    if (field->size() < 4) return false;
    values.disk = little_endian_32(field->data());
  }
  return true;
}

}  // namespace ew::zip
