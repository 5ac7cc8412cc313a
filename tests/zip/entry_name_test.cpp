/*
 * Checks decode_name, which appends an entry's name to a shared block as UTF-8 or refuses it with
 * a Fault, given its raw bytes, the UTF-8 flag, the system it was made on and its extra field. The
 * first test runs a table of cases covering code page 437, flagged UTF-8, unflagged Unix bytes and
 * Unicode path fields that agree, disagree or must be skipped. The second maps each made-on system
 * to whether unflagged bytes are read as code page 437. The third checks each byte from 0x80 to
 * 0xFF against iconv's CP437 conversion.
 */
#include "zip/entry_name.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/raw_zip.h"

namespace ew::zip {
namespace {

using test::unicode_path_field;

// A Unicode path field as Info-ZIP writes it, with a version and CRC-32 of our choosing.
std::string unicode_field(int version, std::uint32_t crc, const std::string& named) {
  // Builds a field for empty name bytes, then overwrites byte 4 with the version and puts the
  // given CRC at offset 5 over 4 bytes, so either can be made to disagree with the entry's real
  // name.
  std::string field = unicode_path_field("", named);
  field[4] = static_cast<char>(version);
  test::put_at(field, 5, crc, 4);
  return field;
}

// Where an archive was made: the high byte of its records' "version made by".
constexpr std::uint8_t kFat = 0;
constexpr std::uint8_t kUnix = 3;

TEST(EntryName, IsUtf8WhenFlaggedOrMadeOnUnixAndCodePage437FromDos) {
  struct Case {
    const char* what;
    std::string raw;
    bool utf8_flag;
    std::uint8_t made_on;
    std::string extra;
    std::optional<std::string> name;  // nothing: refused
    // Defaults to the fault for flagged bytes that are not UTF-8, so only rows refused for another
    // reason name their fault.
    Fault fault = Fault::flagged_not_utf8;
  };
  // Valid UTF-8 outside ASCII, so it reads unchanged wherever the bytes are taken as UTF-8, and
  // differently under code page 437.
  const std::string naive = "na\xC3\xAFve.txt";
  // In code page 437, 0x82 is "é", so "caf\x82.txt" becomes "caf\xC3\xA9.txt". A Unicode path is
  // skipped when its CRC is not that of the name bytes, its version is not 1, or its text is not
  // UTF-8. If it passes those checks but names text other than the plain reading, the entry is
  // refused as two_names.
  const Case cases[] = {
      {"ASCII", "Emberwake_Data/level.bin", false, kFat, "", "Emberwake_Data/level.bin"},
      {"code page 437 letters", "caf\x82.txt", false, kFat, "", "caf\xC3\xA9.txt"},
      {"code page 437 lines and blocks", "\xB0\xC5\xDB\xFF", false, kFat, "",
       "\xE2\x96\x91\xE2\x94\xBC\xE2\x96\x88\xC2\xA0"},
      {"UTF-8 bytes without the flag, made on FAT", "\xC3\xA9", false, kFat, "", "\xE2\x94\x9C\xE2\x8C\x90"},
      {"UTF-8 bytes without the flag, made on Unix", naive, false, kUnix, "", naive},
      {"other bytes without the flag, made on Unix", "caf\xE9.txt", false, kUnix, "", std::nullopt,
       Fault::name_not_utf8},
      {"flagged UTF-8", naive, true, kFat, "", naive},
      {"flagged, but a lone continuation byte", "caf\x82.txt", true, kFat, "", std::nullopt},
      {"flagged, but a lone continuation byte, made on Unix", "caf\x82.txt", true, kUnix, "", std::nullopt},
      {"flagged, but an overlong slash",
       "a\xC0\xAF"
       "b",
       true, kFat, "", std::nullopt},
      {"flagged, but a surrogate", "\xED\xA0\x80", true, kFat, "", std::nullopt},
      {"flagged, but past U+10FFFF", "\xF4\x90\x80\x80", true, kFat, "", std::nullopt},
      {"flagged, but cut short", "\xE2\x94", true, kFat, "", std::nullopt},
      {"a Unicode path naming the same bytes", naive, false, kFat, unicode_path_field(naive, naive), naive},
      {"a Unicode path spelling out the code page 437 reading", "caf\x82.txt", false, kFat,
       unicode_path_field("caf\x82.txt", "caf\xC3\xA9.txt"), "caf\xC3\xA9.txt"},
      {"a Unicode path spelling out the code page 437 reading of bytes made on Unix", "caf\xE9.txt", false,
       kUnix, unicode_path_field("caf\xE9.txt", "caf\xCE\x98.txt"), "caf\xCE\x98.txt"},
      {"a Unicode path naming other text", "caf\x82.txt", false, kFat,
       unicode_path_field("caf\x82.txt", "cafe.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path reading the bytes in another code page", "\x9B.txt", false, kFat,
       unicode_path_field("\x9B.txt", "\xC3\xB8.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path naming other bytes of a flagged name", naive, true, kFat,
       unicode_path_field(naive, "naive.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path giving the code page 437 reading of a flagged name", naive, true, kFat,
       unicode_path_field(naive, "na\xE2\x94\x9C\xC2\xBBve.txt"), std::nullopt, Fault::two_names},
      {"a Unicode path made for other name bytes", "caf\x82.txt", false, kFat, unicode_field(1, 0, "x"),
       "caf\xC3\xA9.txt"},
      {"a Unicode path of another version", "caf\x82.txt", false, kFat,
       unicode_field(2, test::crc_of("caf\x82.txt"), "x"), "caf\xC3\xA9.txt"},
      {"a Unicode path that is no UTF-8", "caf\x82.txt", false, kFat,
       unicode_path_field("caf\x82.txt", "caf\x82.txt"), "caf\xC3\xA9.txt"},
      {"a Unicode path after another field", "caf\x82.txt", false, kFat,
       std::string("\xFE\xCA\x01\x00x", 5) + unicode_path_field("caf\x82.txt", "cafe.txt"), std::nullopt,
       Fault::two_names},
  };
  // The bindings follow the order of Case's members, so fault is bound even for rows that leave it
  // at its default.
  for (const auto& [what, raw, utf8_flag, made_on, extra, name, fault] : cases) {
    SCOPED_TRACE(what);
    // Names go one after another into one block; a name before must stay as it was.
    std::string names = "before/";
    const auto decoded = decode_name(raw, utf8_flag, made_on, extra, names);
    if (name) {
      ASSERT_TRUE(decoded.ok()) << failure_text(decoded.error());
      EXPECT_EQ(names, "before/" + *name);
    } else {
      // On an unexpected success, prints the block to show what was appended.
      ASSERT_FALSE(decoded.ok()) << names;
      EXPECT_EQ(decoded.error().fault, fault);
      EXPECT_EQ(names, "before/");
    }
  }
}

TEST(EntryName, IsReadInCodePage437OnlyWhereMadeOnDos) {
  struct Case {
    const char* system;
    std::uint8_t made_on;
    bool code_page;
  };
  const Case cases[] = {
      {"FAT", kFat, true},
      {"Amiga", 1, false},
      {"Unix", kUnix, false},
      {"HPFS", 6, true},
      {"Macintosh", 7, false},
      {"NTFS by the format's number", 10, true},
      {"NTFS by Info-ZIP's", 11, true},
      {"VFAT", 14, true},
      {"macOS", 19, false},
  };
  const std::string utf8 = "caf\xC3\xA9";
  for (const auto& [system, made_on, code_page] : cases) {
    SCOPED_TRACE(system);
    std::string names;
    ASSERT_TRUE(decode_name(utf8, false, made_on, "", names).ok());
    // Under code page 437, the UTF-8 bytes C3 A9 become two characters, "├⌐", which take three
    // bytes each in UTF-8.
    EXPECT_EQ(names, code_page ? "caf\xE2\x94\x9C\xE2\x8C\x90" : utf8);
  }
}

// Every byte past ASCII, read as code page 437, is what glibc's own table makes of it.
TEST(EntryName, ReadsEveryCodePage437ByteAsIconvDoes) {
  // Converts to UTF-8 from CP437, so each single input byte yields that byte's expected UTF-8
  // text.
  const iconv_t cp437 = iconv_open("UTF-8", "CP437");
  ASSERT_NE(reinterpret_cast<std::intptr_t>(cp437), -1);  // iconv_open fails with (iconv_t)-1
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    char in = static_cast<char>(byte);
    std::array<char, 8> out{};
    char* in_at = &in;
    char* out_at = out.data();
    std::size_t in_left = 1;
    std::size_t out_left = out.size();
    // iconv advances out_at past the bytes it wrote, so out.data() up to out_at is the converted
    // text.
    ASSERT_NE(iconv(cp437, &in_at, &in_left, &out_at, &out_left), std::size_t(-1));
    std::string names;
    ASSERT_TRUE(decode_name(std::string(1, in), false, kFat, "", names).ok());
    EXPECT_EQ(names, std::string(out.data(), out_at));
  }
  iconv_close(cp437);
}

}  // namespace
}  // namespace ew::zip
