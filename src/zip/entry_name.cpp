#include "zip/entry_name.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "zip/extra_field.h"
#include "zip/little_endian.h"

namespace ew::zip {
namespace {

constexpr std::uint16_t kUnicodePathField = 0x7075;

// Code page 437's characters for the bytes 0x80 to 0xFF; the bytes below are ASCII.
constexpr std::array<char16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_code_page_437(std::string_view raw, std::string& text) {
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
      continue;
    }
    const char16_t code = kCodePage437[byte - 0x80];
    if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
    } else {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, surrogates
// or code points past U+10FFFF), or 0 where there is none.
std::size_t utf8_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the second byte's range; later ones take 0x80 to 0xBF
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Systems whose names are in a DOS code page: FAT, HPFS, NTFS (10 in the format's list, 11 in
// Info-ZIP's) and VFAT. The tools of the others write a name's bytes as the system holds them.
bool names_in_code_page(std::uint8_t made_on) {
  return made_on == 0 || made_on == 6 || made_on == 10 || made_on == 11 || made_on == 14;
}

// The name an Info-ZIP Unicode path field gives these name bytes, where one vouches for them
// (version 1, their CRC-32); Info-ZIP and libzip name the entry by it, the other readers by the
// bytes. It may only spell out what the bytes say: them, or, unflagged, their code page 437
// reading, as Info-ZIP zip on Windows writes it. Fails where the two names could differ: more
// than one field, or one naming other text.
using FieldName = std::optional<std::string>;

Result<FieldName, ZipFailure> field_name(std::string_view raw, bool utf8_flag, std::string_view extra) {
  const auto field = find_extra_field(extra, kUnicodePathField);
  if (!field) return FieldName();
  if (count_extra_fields(extra, kUnicodePathField) > 1) return fail(ZipFailure{Fault::two_names});
  if (field->size() < 5 || field->front() != 1) return FieldName();
  const auto crc =
      static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
  if (little_endian_32(field->data() + 1) != crc) return FieldName();
  const auto name = field->substr(5);
  if (name == raw) return is_utf8(name) ? FieldName(name) : FieldName();
  std::string code_page_name;
  if (!utf8_flag) append_code_page_437(raw, code_page_name);
  if (name != code_page_name) return fail(ZipFailure{Fault::two_names});
  return FieldName(std::move(code_page_name));
}

}  // namespace

Result<void, ZipFailure> check_unicode_path(std::string_view raw, bool utf8_flag, std::string_view extra,
                                            std::string_view name) {
  const auto named = field_name(raw, utf8_flag, extra);
  if (!named) return fail(named.error());
  if (const FieldName& field = *named; field.has_value() && *field != name) {
    return fail(ZipFailure{Fault::two_names});
  }
  return {};
}

Result<void, ZipFailure> decode_name(std::string_view raw, bool utf8_flag, std::uint8_t made_on,
                                     std::string_view extra, std::string& names) {
  const auto named = field_name(raw, utf8_flag, extra);
  if (!named) return fail(named.error());
  if (const FieldName& field = *named; field.has_value()) {
    names += *field;
  } else if (!utf8_flag && names_in_code_page(made_on)) {
    append_code_page_437(raw, names);
  } else if (is_utf8(raw)) {
    names += raw;
  } else {
    return fail(ZipFailure{utf8_flag ? Fault::flagged_not_utf8 : Fault::name_not_utf8});
  }
  return {};
}

}  // namespace ew::zip
