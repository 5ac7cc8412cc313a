#include "zip/entry_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/raw_zip.h"

namespace ew::zip {
namespace {

using test::unicode_path_field;

// A Unicode path field as Info-ZIP writes it, with a version and CRC-32 of our choosing.
std::string unicode_field(int version, std::uint32_t crc, const std::string& named) {
  std::string field = unicode_path_field("", named);
  field[4] = static_cast<char>(version);
  test::put_at(field, 5, crc, 4);
  return field;
}

TEST(EntryName, IsUtf8WhenFlaggedAndCodePage437Otherwise) {
  struct Case {
    const char* what;
    std::string raw;
    bool utf8_flag;
    std::string extra;
    std::optional<std::string> name;  // nothing: refused
    Fault fault = Fault::name_not_utf8;
  };
  const std::string naive = "na\xC3\xAFve.txt";
  const Case cases[] = {
      {"ASCII", "Emberwake_Data/level.bin", false, "", "Emberwake_Data/level.bin"},
      {"code page 437 letters", "caf\x82.txt", false, "", "caf\xC3\xA9.txt"},
      {"code page 437 lines and blocks", "\xB0\xC5\xDB\xFF", false, "",
       "\xE2\x96\x91\xE2\x94\xBC\xE2\x96\x88\xC2\xA0"},
      {"UTF-8 bytes without the flag", "\xC3\xA9", false, "", "\xE2\x94\x9C\xE2\x8C\x90"},
      {"flagged UTF-8", naive, true, "", naive},
      {"flagged, but a lone continuation byte", "caf\x82.txt", true, "", std::nullopt},
      {"flagged, but an overlong slash",
       "a\xC0\xAF"
       "b",
       true, "", std::nullopt},
      {"flagged, but a surrogate", "\xED\xA0\x80", true, "", std::nullopt},
      {"flagged, but past U+10FFFF", "\xF4\x90\x80\x80", true, "", std::nullopt},
      {"flagged, but cut short", "\xE2\x94", true, "", std::nullopt},
      {"a Unicode path naming the same bytes", naive, false, unicode_path_field(naive, naive), naive},
      {"a Unicode path naming other bytes", "caf\x82.txt", false,
       unicode_path_field("caf\x82.txt", "caf\xC3\xA9.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path naming other bytes of a flagged name", naive, true,
       unicode_path_field(naive, "naive.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path made for other name bytes", "caf\x82.txt", false, unicode_field(1, 0, "x"),
       "caf\xC3\xA9.txt"},
      {"a Unicode path of another version", "caf\x82.txt", false,
       unicode_field(2, test::crc_of("caf\x82.txt"), "x"), "caf\xC3\xA9.txt"},
      {"a Unicode path that is no UTF-8", "caf\x82.txt", false,
       unicode_path_field("caf\x82.txt", "caf\x82.txt"), "caf\xC3\xA9.txt"},
      {"a Unicode path after another field", "caf\x82.txt", false,
       std::string("\xFE\xCA\x01\x00x", 5) + unicode_path_field("caf\x82.txt", "cafe.txt"), std::nullopt,
       Fault::two_names},
  };
  for (const auto& [what, raw, utf8_flag, extra, name, fault] : cases) {
    SCOPED_TRACE(what);
    // Names go one after another into one block; a name before must stay as it was.
    std::string names = "before/";
    const auto decoded = decode_name(raw, utf8_flag, extra, names);
    if (name) {
      ASSERT_TRUE(decoded.ok()) << failure_text(decoded.error());
      EXPECT_EQ(names, "before/" + *name);
    } else {
      ASSERT_FALSE(decoded.ok()) << names;
      EXPECT_EQ(decoded.error().fault, fault);
      EXPECT_EQ(names, "before/");
    }
  }
}

}  // namespace
}  // namespace ew::zip
