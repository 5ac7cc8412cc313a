/*
 * Builds a fixed list of hand-made ZIP archives for a reader's tests. Each case pairs raw bytes
 * with the files a reader should yield or the refusal message it should give, and some add a rule
 * and the verdicts of three reference readers. Most archives start from a RawZip builder whose
 * bytes() call also fills a Layout of record offsets. Helpers then patch fields at those offsets
 * with value_at and put_at, or cut and splice whole records. all_cases runs every helper in turn,
 * appending to one vector, and crafted_archives builds that vector once and returns it.
 */
#include "zip/crafted_archives.h"

#include <initializer_list>
#include <utility>

#include "support/raw_zip.h"
#include "support/text_like.h"

namespace ew::test {
namespace {

using Entry = RawZip::Entry;

// Fields of the local header and the central record, from their start.
constexpr std::size_t kLocalVersion = 4;
// Offsets of the shared fields inside a local header; kLocalName is where the name starts, right
// after the fixed 30-byte part.
constexpr std::size_t kLocalFlags = 6;
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalCompressed = 18;
constexpr std::size_t kLocalSize = 22;
constexpr std::size_t kLocalName = 30;
// Central record offsets run two bytes past their local counterparts because the central record
// adds a made-by version before the shared fields.
constexpr std::size_t kCentralVersion = 6;
constexpr std::size_t kCentralFlags = 8;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressed = 20;
constexpr std::size_t kCentralSize = 24;
constexpr std::size_t kCentralDisk = 34;
constexpr std::size_t kCentralOffset = 42;
// Fixed sizes of the plain end record without its comment, of the zip64 locator and of the zip64
// end record without extensible data; code below finds the locator and the zip64 end record by
// subtracting these from the plain end record's offset.
constexpr std::size_t kEndSize = 22;
// Offsets inside the plain end record: the disk number, the this-disk entry count (the total count
// follows 2 bytes later), the directory's start and the comment length.
constexpr std::size_t kEndDisk = 4;
constexpr std::size_t kEndCount = 8;
constexpr std::size_t kEndStart = 16;
constexpr std::size_t kEndCommentSize = 20;
constexpr std::size_t kLocatorSize = 20;
// Offset of the locator's total-disk count, and of the zip64 end record's own size field.
constexpr std::size_t kLocatorDisks = 16;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64RecordSize = 4;

// Reads `width` bytes at `at` as a little-endian unsigned number, so bytes 0x34 0x12 with width 2
// give 0x1234. bytes.at throws std::out_of_range when the field reaches past the string, so a bad
// offset fails loudly instead of reading garbage.
std::uint64_t value_at(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  // Walks from the most significant (last) byte down, shifting the value left 8 bits before each
  // lower byte is ORed in.
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// The archive with entry `index`'s stored data grown by `more` bytes of what follows it, its sizes
// and CRC-32 made to match in both headers: every reader that does not look for overlaps reads it.
std::string grown_over_what_follows(const RawZip& zip, std::size_t index, std::size_t more) {
  RawZip::Layout layout;
  auto bytes = zip.bytes(&layout);
  // `index` must be below the entry count, since both layout vectors are indexed without a check.
  const std::size_t local = layout.local_headers[index];
  const std::size_t central = layout.central_records[index];
  // The data starts after the fixed 30 bytes, the name and the local extra area, whose lengths are
  // the 2-byte fields at 26 and 28.
  const std::size_t data =
      local + kLocalName + value_at(bytes, local + 26, 2) + value_at(bytes, local + 28, 2);
  // The new span is the old compressed size plus `more`. Both size fields are then set to it, so
  // the entry reads as stored data the same length as its compressed form.
  const std::size_t size = value_at(bytes, central + kCentralCompressed, 4) + more;
  // The CRC is computed over the grown span itself, so a reader checking CRC-32 still accepts the
  // data. substr quietly stops at the file's end if the span runs past it.
  const auto crc = crc_of(bytes.substr(data, size));
  for (const std::size_t at : {local + kLocalCompressed, local + kLocalSize}) put_at(bytes, at, size, 4);
  for (const std::size_t at : {central + kCentralCompressed, central + kCentralSize})
    put_at(bytes, at, size, 4);
  // Both headers get the same CRC and sizes, so no comparison between local header and central
  // record can catch the change; only a check of spans against each other or the directory can.
  put_at(bytes, local + kLocalCrc, crc, 4);
  put_at(bytes, central + kCentralCrc, crc, 4);
  return bytes;
}

// The archive with the value at `field` of entry 0's local header replaced.
std::string local_changed(const RawZip& zip, std::size_t field, std::uint64_t value, int width) {
  RawZip::Layout layout;
  auto bytes = zip.bytes(&layout);
  // Only the local header changes; the central record keeps the old value, so the two headers
  // disagree on this field.
  put_at(bytes, layout.local_headers[0] + field, value, width);
  return bytes;
}

// The archive of `zip` with a field of its first entry set in both headers.
std::string first_entry_changed(const RawZip& zip, std::size_t local_field, std::size_t central_field,
                                std::uint64_t value, int width) {
  RawZip::Layout layout;
  auto bytes = zip.bytes(&layout);
  // Writing the same value to both headers keeps them in agreement, so a reader can only object to
  // the value itself, never to a mismatch.
  put_at(bytes, layout.local_headers[0] + local_field, value, width);
  put_at(bytes, layout.central_records[0] + central_field, value, width);
  return bytes;
}

// Builds a zip64 extra field: a 2-byte id of 1, a 2-byte data length of 8 per value, then each
// value in 8 bytes. For example {4, 1} gives 20 bytes whose length field reads 16.
std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  std::string field(4 + (8 * values.size()), '\0');
  put_at(field, 0, 0x0001, 2);
  put_at(field, 2, 8 * values.size(), 2);
  std::size_t at = 4;
  // std::exchange hands put_at the current offset and moves `at` on by 8 in the same step, so the
  // values land back to back from offset 4.
  for (const auto value : values) put_at(field, std::exchange(at, at + 8), value, 8);
  return field;
}

// Two directories for one file, each with its own end record: the genuine one and a second one
// naming other data under the same name. `fake_first` puts the second end record ahead of the
// genuine directory, else in the genuine end record's comment; `disk` is its disk fields.
std::string two_directories(bool fake_first, std::uint16_t disk) {
  RawZip::Layout layout;
  // Both entries share one name. Their local headers keep their places, so each central record's
  // offset still names its own entry's data after the records are split apart.
  const auto both = RawZip().add({"Emberwake.exe", "GOOD"}).add({"Emberwake.exe", "EVIL"}).bytes(&layout);
  // The local headers and their data make up everything before the directory, the same in both
  // layouts.
  const std::string locals = both.substr(0, layout.directory);
  // Splitting at the second central record separates the record naming "GOOD" from the one naming
  // "EVIL", which runs up to the end record.
  const std::string genuine =
      both.substr(layout.central_records[0], layout.central_records[1] - layout.central_records[0]);
  const std::string evil =
      both.substr(layout.central_records[1], layout.end_record - layout.central_records[1]);
  // The fake directory is put right after the local data, where the original directory began, so
  // it starts at the same offset.
  const std::uint64_t evil_at = locals.size();
  if (fake_first) {
    // The fake end record counts one entry and names the EVIL record; the fourth value is its
    // comment length, here none, and the fifth fills its disk fields.
    const std::string fake = end_record(1, evil.size(), evil_at, 0, disk);
    // With the fake end record between them, the genuine directory starts after the EVIL record
    // and the fake record's bytes.
    const std::uint64_t genuine_at = evil_at + evil.size() + fake.size();
    return locals + evil + fake + genuine + end_record(1, genuine.size(), genuine_at);
  }
  const std::string fake = end_record(1, evil.size(), evil_at, 0, disk);
  const std::uint64_t genuine_at = evil_at + evil.size();
  // The genuine end record's comment length is the fake record's size, so the fake end record is
  // its comment and the file still ends where that comment ends.
  return locals + evil + genuine + end_record(1, genuine.size(), genuine_at, fake.size()) + fake;
}

// One entry's local header with its data, and its central record naming it at 0.
struct EntryBytes {
  // The local header together with the entry's data.
  std::string local;
  // The central record alone, without the end record; its local offset is 0 because the entry was
  // built at the start of its own archive.
  std::string central;
};

EntryBytes entry_bytes(const std::string& name, const std::string& data) {
  RawZip::Layout layout;
  const auto bytes = RawZip().add({name, data}).bytes(&layout);
  // The local part is everything before the directory, and the central part runs from the
  // directory to the end record, so the end record is dropped.
  return {bytes.substr(0, layout.directory),
          bytes.substr(layout.directory, layout.end_record - layout.directory)};
}

// Python's zipfile and Info-ZIP's unzip take the last end record in the file's tail and place its
// directory right before it, whatever its offset field says: they add (end record - size - offset)
// to every offset. This end record's offset field is 1, which names no central record.
constexpr std::uint64_t kOffsetField = 1;

// A genuine archive whose end record's comment (or, with `after_comment`, the bytes after an
// empty comment) holds a second directory and end record naming other data of the same name.
std::string second_directory_in_tail(bool after_comment) {
  const auto genuine = entry_bytes("Emberwake.exe", "GOOD");
  auto evil = entry_bytes("Emberwake.exe", "EVIL");
  // tail is the offset right after the genuine end record, where `rest` begins. When the genuine
  // local part is 47 bytes and its central record 59, tail is 47 + 59 + 22 = 128.
  const std::uint64_t tail = genuine.local.size() + genuine.central.size() + kEndSize;
  // A reader that places the evil directory by its size finds it at tail, so it adds tail minus
  // the offset field to every offset: 127 in the example above.
  const std::uint64_t shift = tail - kOffsetField;
  // The evil local header sits after the evil directory and its end record. Its stored offset is
  // that place minus the shift, so adding the shift lands on it: 128 + 59 + 22 - 127 = 82 for a
  // 59-byte evil record.
  put_at(evil.central, kCentralOffset, tail + evil.central.size() + kEndSize - shift, 4);
  // The evil end record has no comment and directly follows its directory, and its offset field is
  // 1 instead of the directory's real place.
  const std::string rest = evil.central + end_record(1, evil.central.size(), kOffsetField) + evil.local;
  // Without `after_comment`, the genuine end record's comment length covers the whole `rest`; with
  // it, the comment is empty and `rest` trails the archive as extra bytes.
  return genuine.local + genuine.central +
         end_record(1, genuine.central.size(), genuine.local.size(), after_comment ? 0 : rest.size()) + rest;
}

// The other way round: the last end record names its directory only by where it ends, while an
// earlier one, whose comment covers the rest of the file, names a directory of other data.
std::string earlier_directory_named_properly() {
  auto evil = entry_bytes("Emberwake.exe", "EVIL");
  auto genuine = entry_bytes("Emberwake.exe", "GOOD");
  // This is where the genuine central record starts: after the evil local part, the evil directory
  // and the first end record, which carries no comment bytes of its own.
  const std::uint64_t genuine_directory = evil.local.size() + evil.central.size() + kEndSize;
  // The last end record follows the genuine directory directly, so its place equals the
  // directory's start plus its size.
  const std::uint64_t genuine_end = genuine_directory + genuine.central.size();
  // Here the shift is the directory's place minus 1, and the genuine local header lies 22 bytes
  // past the last end record's start, so the stored offset plus the shift gives that place.
  put_at(genuine.central, kCentralOffset, genuine_end + kEndSize - (genuine_directory - kOffsetField), 4);
  // The last end record's comment length is the genuine local part's size, so the genuine local
  // header and its data are that record's comment.
  const std::string last_end = end_record(1, genuine.central.size(), kOffsetField, genuine.local.size());
  // The first end record names the evil directory by its real offset, and its comment length
  // reaches over the genuine directory and the whole last end record, comment included, to the
  // file's end.
  return evil.local + evil.central +
         end_record(1, evil.central.size(), evil.local.size(), genuine.central.size() + last_end.size()) +
         genuine.central + last_end + genuine.local;
}

// The archive with `inserted` put before local header `before` of `zip` (before the directory
// where `before` is past the last), the places after it moved on by its size.
std::string inserted_before(const RawZip& zip, std::size_t before, const std::string& inserted) {
  RawZip::Layout layout;
  auto bytes = zip.bytes(&layout);
  // When `before` is past the last entry, the bytes go just ahead of the directory, so only the
  // directory's start moves.
  const std::size_t at =
      before < layout.local_headers.size() ? layout.local_headers[before] : layout.directory;
  // Only entries from `before` on lie after the insertion point, so only their offsets grow. The
  // fields are patched while layout's offsets still hold, which is why the insertion itself comes
  // last.
  for (std::size_t i = before; i < layout.central_records.size(); ++i) {
    const std::size_t field = layout.central_records[i] + kCentralOffset;
    put_at(bytes, field, value_at(bytes, field, 4) + inserted.size(), 4);
  }
  // The directory's start is written as a 4-byte field, so this fits archives without zip64 end
  // records, whose offsets it leaves alone.
  put_at(bytes, layout.end_record + kEndStart, layout.directory + inserted.size(), 4);
  // Inserting shifts every later byte, including the patched directory and end record, by the size
  // of `inserted`.
  bytes.insert(at, inserted);
  return bytes;
}

// An archive whose first entry flags a data descriptor that is not there: the next entry's local
// header follows its data at once.
std::string descriptor_left_out() {
  RawZip::Layout layout;
  // The first entry flags a data descriptor and is written with one; the second entry is plain.
  auto bytes = RawZip()
                   .add({"a.txt", "aaaa", false, 0, std::size_t(-1), false, RawZip::kDescriptor, false})
                   .add({"b.txt", "bbbb"})
                   .bytes(&layout);
  // A descriptor without its signature holds a CRC-32 and two 4-byte sizes, 12 bytes.
  constexpr std::size_t kDescriptorSize = 12;
  // The descriptor ends right where the second local header begins, so erasing those 12 bytes
  // removes it and pulls every later byte back by 12.
  bytes.erase(layout.local_headers[1] - kDescriptorSize, kDescriptorSize);
  // The second central record now sits 12 bytes earlier, and its local header too, so its offset
  // field is rewritten at the moved place with the moved value.
  put_at(bytes, layout.central_records[1] - kDescriptorSize + kCentralOffset,
         layout.local_headers[1] - kDescriptorSize, 4);
  // The end record moved back as well, and its directory start must name the directory's new
  // place.
  put_at(bytes, layout.end_record - kDescriptorSize + kEndStart, layout.directory - kDescriptorSize, 4);
  return bytes;
}

// The names of Info-ZIP zip on Linux and on Windows, and what the readers make of them.
void release_tools_names(std::vector<CraftedArchive>& cases) {
  // A path holding two non-ASCII characters in UTF-8, reused below with and without extra fields.
  const std::string cafe =
      "Emberwake_Data/donn\xC3\xA9"
      "es/caf\xC3\xA9.txt";
  // The verdicts list, in the order their rules show, libzip, Python's zipfile and Info-ZIP's
  // unzip: only Python gives other names here.
  cases.push_back({.what = "an unflagged UTF-8 name made on Unix, as Info-ZIP zip writes it in any locale",
                   .bytes = RawZip().add({cafe, "au lait"}).bytes(),
                   .refused = nullptr,
                   .files = {{cafe, "au lait"}},
                   .rule = "a name made on Unix is the bytes its system holds, UTF-8 today; Python reads "
                           "every unflagged name as code page 437",
                   .references = Verdicts{Verdict::reads, Verdict::reads_other_names, Verdict::reads}});
  // Marking the archive as made on DOS makes the same name bytes code page 437 text, so the
  // expected name is their code page 437 reading in UTF-8.
  cases.push_back(
      {.what = "the same unflagged UTF-8 bytes made on DOS",
       .bytes = RawZip().made_on(RawZip::kMadeOnDos).add({cafe, "au lait"}).bytes(),
       .refused = nullptr,
       .files = {{"Emberwake_Data/donn\xE2\x94\x9C\xE2\x8C\x90"
                  "es/caf\xE2\x94\x9C\xE2\x8C\x90.txt",
                  "au lait"}},
       .rule = "a name made on DOS is in its code page, 437 by the format; libzip guesses UTF-8 "
               "and unzip converts to ISO 8859-1",
       .references = Verdicts{Verdict::reads_other_names, Verdict::reads, Verdict::reads_other_names}});
  // The 0xE9 byte cannot occur in valid UTF-8 on its own, so this reader refuses the name while
  // the rule shows all three references read it somehow.
  cases.push_back({.what = "an unflagged name made on Unix that is not UTF-8",
                   .bytes = RawZip().add({"caf\xE9.txt", "au lait"}).bytes(),
                   .refused = "entry 1: name not UTF-8: rebuild the archive from UTF-8 file names",
                   .files = {},
                   .rule = "a name whose meaning is not sure: ISO 8859-1 to unzip, code page 437 to libzip "
                           "and Python",
                   .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
  // Info-ZIP zip on Windows: the name in the OEM code page, and its UTF-8 in both headers' field.
  const std::string oem = "Emberwake_Data/caf\x82.txt";
  // The field pairs the OEM name with its UTF-8 spelling, and it is put in both headers so that
  // readers of either agree.
  const std::string field = unicode_path_field(oem, "Emberwake_Data/caf\xC3\xA9.txt");
  cases.push_back(
      {.what = "a code page 437 name with a Unicode path field spelling it out",
       .bytes = RawZip()
                    .made_on(RawZip::kMadeOnDos)
                    .add({.name = oem, .data = "au lait", .central_extra = field, .local_fields = field})
                    .bytes(),
       .refused = nullptr,
       .files = {{"Emberwake_Data/caf\xC3\xA9.txt", "au lait"}},
       .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
  // 0x9B is the o with a stroke of code page 850, the cent sign of 437.
  const std::string other_code_page = unicode_path_field("\x9B.txt", "\xC3\xB8.txt");
  // The UTF-8 spelling in the field is not what code page 437 makes of the name byte, so the field
  // and the name disagree and this reader refuses the entry.
  cases.push_back({.what = "a Unicode path field reading the name in another code page",
                   .bytes = RawZip()
                                .made_on(RawZip::kMadeOnDos)
                                .add({.name = "\x9B.txt",
                                      .data = "au lait",
                                      .central_extra = other_code_page,
                                      .local_fields = other_code_page})
                                .bytes(),
                   .refused = "entry 1: name differs from its Unicode path",
                   .files = {},
                   .rule = "a name two readers read two ways",
                   .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
  // A field whose UTF-8 is the code page 437 reading of `cafe`, so it agrees with the name only
  // for a reader taking the name as that code page.
  const std::string cp437_reading = unicode_path_field(cafe,
                                                       "Emberwake_Data/donn\xE2\x94\x9C\xE2\x8C\x90"
                                                       "es/caf\xE2\x94\x9C\xE2\x8C\x90.txt");
  // The field appears only in the local header, so the refusal names the entry by its central name
  // rather than by entry number; Info-ZIP alone among the references refuses.
  cases.push_back(
      {.what = "a Unicode path field only in the local header, reading a UTF-8 name as code page 437",
       .bytes = RawZip().add({.name = cafe, .data = "au lait", .local_fields = cp437_reading}).bytes(),
       .refused = "Emberwake_Data/donn\xC3\xA9"
                  "es/caf\xC3\xA9.txt: name differs from its Unicode path",
       .files = {},
       .rule = "a name two readers read two ways",
       .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::refuses}});
}

// Two entries, the second `entry`, whose central record gives its sizes in a zip64 field as
// writers do past 4 GiB: the field holds the sizes and, with `offset`, the local header's place that
// the record itself holds too, as Go writes it.
std::string second_sizes_in_zip64(RawZip::Entry entry, bool offset) {
  // The plain archive serves only to learn the second entry's compressed size and local offset.
  // Adding a central extra field moves neither, since no local header changes.
  RawZip::Layout layout;
  const RawZip::Entry first{.name = "Emberwake.exe", .data = "program"};
  const auto plain = RawZip().add(first).add(entry).bytes(&layout);
  const std::uint64_t compressed = value_at(plain, layout.central_records[1] + kCentralCompressed, 4);
  // Sizes go in the order the zip64 format uses: the uncompressed size first, then the compressed
  // one, then optionally the local offset.
  entry.central_extra = offset ? zip64_field({entry.data.size(), compressed, layout.local_headers[1]})
                               : zip64_field({entry.data.size(), compressed});
  auto bytes = RawZip().add(first).add(entry).bytes(&layout);
  // Setting both 4-byte sizes to 0xFFFFFFFF marks them as held in the zip64 field. The offset
  // field is left as it was, so with `offset` the field holds a value its record does not mark.
  put_at(bytes, layout.central_records[1] + kCentralCompressed, 0xFFFFFFFF, 4);
  put_at(bytes, layout.central_records[1] + kCentralSize, 0xFFFFFFFF, 4);
  return bytes;
}

// The zip64 forms of Java's and Go's writers and of others, and what the readers make of them.
void release_tools_zip64(std::vector<CraftedArchive>& cases) {
  // A text-like payload of 300 bytes that every zip64 case below stores.
  const std::string level = text_like(300, 11);
  const Verdicts all_read{Verdict::reads, Verdict::reads, Verdict::reads};
  // An entry written with a data descriptor whose sizes take 8 bytes each, giving a 24-byte
  // descriptor with its signature.
  const RawZip::Entry described{.name = "Emberwake_Data/level.bin",
                                .data = level,
                                .deflated = true,
                                .flags = RawZip::kDescriptor,
                                .descriptor_width = 8};
  const ZipFiles files = {{"Emberwake.exe", "program"}, {"Emberwake_Data/level.bin", level}};
  cases.push_back({.what = "a 24-byte data descriptor after a local header without a zip64 field, the "
                           "central sizes in zip64 (Java past 4 GiB)",
                   .bytes = second_sizes_in_zip64(described, false),
                   .refused = nullptr,
                   .files = files,
                   .references = all_read});
  // With the offset included, the zip64 field holds three values while the record marks only the
  // two sizes.
  cases.push_back({.what = "a zip64 field holding the offset its record does not mark after the sizes "
                           "it marks, and a 24-byte data descriptor (Go past 4 GiB)",
                   .bytes = second_sizes_in_zip64(described, true),
                   .refused = nullptr,
                   .files = files,
                   .references = all_read});
  // A descriptor width of 4 writes 4-byte sizes, giving a 16-byte descriptor even though the local
  // header has a zip64 field.
  cases.push_back({.what = "a 16-byte data descriptor after a local zip64 field",
                   .bytes = RawZip()
                                .add({.name = "Emberwake_Data/level.bin",
                                      .data = level,
                                      .zip64 = true,
                                      .deflated = true,
                                      .flags = RawZip::kDescriptor,
                                      .descriptor_width = 4})
                                .bytes(),
                   .refused = nullptr,
                   .files = {{"Emberwake_Data/level.bin", level}},
                   .references = all_read});
  // Its 16 first bytes give the record's values too, the zeros after them hiding nothing.
  cases.push_back({.what = "an empty entry's 24-byte data descriptor after a local zip64 field",
                   .bytes = RawZip()
                                .add({.name = "Emberwake_Data/empty.txt",
                                      .data = "",
                                      .zip64 = true,
                                      .flags = RawZip::kDescriptor})
                                .add({.name = "Emberwake.exe", .data = "program"})
                                .bytes(),
                   .refused = nullptr,
                   .files = {{"Emberwake_Data/empty.txt", ""}, {"Emberwake.exe", "program"}},
                   .references = all_read});
  // The same 24-byte descriptor without any zip64 field: a reader taking 4-byte sizes and one
  // taking 8-byte sizes read different values, so this reader refuses it.
  cases.push_back({.what = "a 24-byte data descriptor where no size is zip64",
                   .bytes = RawZip().add(described).bytes(),
                   .refused = "Emberwake_Data/level.bin: data descriptor differs from the central directory",
                   .files = {},
                   .rule = "a data descriptor giving other values than its central record",
                   .references = all_read});
  {
    // A reader taking the field's values by position takes the compressed size for the size.
    RawZip::Entry deflated{.name = "a.txt", .data = level, .deflated = true};
    RawZip::Layout layout;
    const auto plain = RawZip().add(deflated).bytes(&layout);
    // The compressed size is read from the plain build and put in the field twice, the first copy
    // standing where the uncompressed size would go.
    const std::uint64_t compressed = value_at(plain, layout.central_records[0] + kCentralCompressed, 4);
    deflated.central_extra = zip64_field({compressed, compressed});
    auto bytes = RawZip().add(deflated).bytes(&layout);
    // Only the compressed size is marked, so the field should hold that one value alone, yet it
    // leads with a copy in the uncompressed slot.
    put_at(bytes, layout.central_records[0] + kCentralCompressed, 0xFFFFFFFF, 4);
    cases.push_back({.what = "a zip64 field holding a value after a marked one that is not first",
                     .bytes = bytes,
                     .refused = "entry 1: zip64 extra field does not hold the values its record marks",
                     .files = {},
                     .rule = "a zip64 field read by position",
                     .references = Verdicts{Verdict::refuses, Verdict::reads, Verdict::reads}});
  }
}

CraftedArchive many_entries() {
  // 65,537 entries without zip64 records: the end record counts 1.
  RawZip zip;
  ZipFiles files;
  // 65,537 is one past what a 16-bit count can hold, so the end record's count wraps to 1.
  for (int i = 0; i < 65537; ++i) {
    std::string name = "f/" + std::to_string(i);
    // Only every thousandth entry gets data, from entry 0 to entry 65,000, which keeps the archive
    // small while mixing empty and non-empty entries.
    std::string data = i % 1000 == 0 ? text_like(20, i) : "";
    zip.add({name, data});
    files.emplace_back(std::move(name), std::move(data));
  }
  // Positional initialisation fills what, bytes, refused and files; the null refusal means the
  // archive must read with all 65,537 files.
  return {"65,537 entries without zip64 records, counted modulo 65,536", zip.bytes(), nullptr, files};
}

std::vector<CraftedArchive> all_cases() {
  std::vector<CraftedArchive> cases;
  // A 70,000-byte payload of text-like data shared by several cases below.
  const std::string level = text_like(70000, 9);

  // Accepted: the forms writers use.
  cases.push_back({"data before the first entry, the offsets counting from the file's start",
                   RawZip()
                       .prefix("MZ" + std::string(1000, '\x90'))
                       .add({"Emberwake.exe", "program"})
                       .add({"data/level.bin", level, false, 0, std::size_t(-1), true})
                       .bytes(),
                   nullptr,
                   {{"Emberwake.exe", "program"}, {"data/level.bin", level}}});
  // Three entries with descriptors, the middle one deflated and without a signature, the last
  // written with zip64.
  cases.push_back({"data descriptors with and without their signature, stored and deflated",
                   RawZip()
                       .add({"a.txt", "stored", false, 0, std::size_t(-1), false, RawZip::kDescriptor})
                       .add({"b.txt", level, false, 0, std::size_t(-1), true, RawZip::kDescriptor, false})
                       .add({"c.txt", "zip64", true, 0, std::size_t(-1), false, RawZip::kDescriptor})
                       .bytes(),
                   nullptr,
                   {{"a.txt", "stored"}, {"b.txt", level}, {"c.txt", "zip64"}}});
  // The zip64 cases of release tools are added here, after the first accepted forms.
  release_tools_zip64(cases);
  // A complete extra field of another id with one byte of data, to which the next two cases append
  // different trailing bytes.
  const std::string other_field = std::string("\xFE\xCA\x01\x00x", 5);
  // Three zero bytes are fewer than a field header needs, so they can only be padding.
  cases.push_back(
      {.what = "zero bytes after the last extra field, as zipalign pads",
       .bytes = RawZip()
                    .add({.name = "a.txt", .data = "a", .central_extra = other_field + std::string(3, '\0')})
                    .bytes(),
       .refused = nullptr,
       .files = {{"a.txt", "a"}},
       .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
  // Stray bytes that are not zero make the area end inside a field, which this reader and libzip
  // refuse.
  cases.push_back(
      {.what = "stray bytes after the last extra field",
       .bytes = RawZip().add({.name = "a.txt", .data = "a", .central_extra = other_field + "xyz"}).bytes(),
       .refused = "entry 1: extra field runs past the end of its record's extra area",
       .files = {},
       .rule = "what libzip refuses: an extra area that ends in part of a field",
       .references = Verdicts{Verdict::refuses, Verdict::reads, Verdict::reads}});
  cases.push_back({"zip64 in every field",
                   RawZip()
                       .add({"Emberwake.exe", "program", true})
                       .add({"data/level.bin", level, true, 0, std::size_t(-1), true})
                       .bytes(),
                   nullptr,
                   {{"Emberwake.exe", "program"}, {"data/level.bin", level}}});
  {
    // The overlap check sorts the entries by place; the directory need not list them so.
    RawZip::Layout layout;
    const auto bytes = RawZip().add({"a.txt", "first"}).add({"b.txt", "second"}).bytes(&layout);
    const std::string first =
        bytes.substr(layout.central_records[0], layout.central_records[1] - layout.central_records[0]);
    const std::string second =
        bytes.substr(layout.central_records[1], layout.end_record - layout.central_records[1]);
    // The records are swapped while the local data stays in order, so the expected files follow
    // the directory's order.
    cases.push_back({"a directory listing the entries in another order than their data",
                     bytes.substr(0, layout.directory) + second + first + bytes.substr(layout.end_record),
                     nullptr,
                     {{"b.txt", "second"}, {"a.txt", "first"}}});
  }
  cases.push_back({"zip64 end records where no entry needs them",
                   RawZip().add({"a.txt", "a"}).zip64_end().bytes(),
                   nullptr,
                   {{"a.txt", "a"}}});
  {
    // Only the place stands in the zip64 field; the sizes are the record's own.
    RawZip::Layout layout;
    // Built once only to learn where the second local header lies.
    const RawZip plain = RawZip().add({"a.txt", "first"}).add({"b.txt", "second"});
    plain.bytes(&layout);
    // A zip64 field with room for one 8-byte value, into which the second local header's place is
    // then written.
    std::string field = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\0');
    put_at(field, 4, layout.local_headers[1], 8);
    auto bytes = RawZip()
                     .add({"a.txt", "first"})
                     .add({"b.txt", "second", false, 0, std::size_t(-1), false, 0, true, field})
                     .bytes(&layout);
    // Marking only the central offset as held in zip64 makes the field's single value the local
    // header's place.
    put_at(bytes, layout.central_records[1] + kCentralOffset, 0xFFFFFFFF, 4);
    cases.push_back({"a zip64 field holding only the local header's place",
                     bytes,
                     nullptr,
                     {{"a.txt", "first"}, {"b.txt", "second"}}});
  }
  {
    // 65,535 bytes is the most the 2-byte comment length can count.
    std::string comment = text_like(65535, 3);
    cases.push_back({"a comment of 65,535 bytes",
                     RawZip().add({"a.txt", "a"}).comment(comment).bytes(),
                     nullptr,
                     {{"a.txt", "a"}}});
  }
  {
    // Its end record lies in the outer archive's last 64 KiB, naming no directory of it.
    const std::string inner = RawZip().add({"x.txt", "inner"}).bytes();
    // The inner archive is stored, so its bytes, end record included, appear verbatim near the
    // outer archive's end.
    cases.push_back({"a stored zip archive as the last entry",
                     RawZip().add({"Emberwake.exe", "program"}).add({"data/inner.zip", inner}).bytes(),
                     nullptr,
                     {{"Emberwake.exe", "program"}, {"data/inner.zip", inner}}});
  }
  // Appended here so the huge archive is built with all the others in the one call to all_cases.
  cases.push_back(many_entries());
  // The field's UTF-8 matches the name bytes exactly, so this reader accepts it while Python,
  // ignoring the field, reads the unflagged name otherwise.
  cases.push_back({.what = "a Unicode path field naming the name's own bytes",
                   .bytes = RawZip()
                                .add({"na\xC3\xAFve.txt", "same", false, 0, std::size_t(-1), false, 0, true,
                                      unicode_path_field("na\xC3\xAFve.txt", "na\xC3\xAFve.txt")})
                                .bytes(),
                   .refused = nullptr,
                   .files = {{"na\xC3\xAFve.txt", "same"}},
                   .rule = "the field says the name is UTF-8; Python reads no such field",
                   .references = Verdicts{Verdict::reads, Verdict::reads_other_names, Verdict::reads}});
  release_tools_names(cases);
  // An archive without entries must read as an empty list of files.
  cases.push_back({"no entries", RawZip().bytes(), nullptr, {}});

  // Every reader reads this one: the descriptor has no signature, and its CRC-32 reads as one.
  const std::string crc_like_signature = std::string("level data \xE5\xBC\xAD\x78", 15);
  // The descriptor without signature comes right before the directory, so a reader hunting for a
  // signature may misplace the data's end.
  cases.push_back({"a descriptor without signature whose CRC-32 reads as the signature, before the directory",
                   RawZip()
                       .add({"a.txt", "a"})
                       .add({"level.bin", crc_like_signature, false, 0, std::size_t(-1), false,
                             RawZip::kDescriptor, false})
                       .bytes(),
                   nullptr,
                   {{"a.txt", "a"}, {"level.bin", crc_like_signature}}});
  {
    // Every reader takes the central record's values; a streaming one takes the descriptor's.
    const RawZip described =
        RawZip()
            .add({"a.txt", "GOOD", false, 0, std::size_t(-1), false, RawZip::kDescriptor})
            .add({"b.txt", "b"});
    RawZip::Layout layout;
    const auto bytes = described.bytes(&layout);
    constexpr std::size_t kDescriptorCrc = 4;
    // The first entry's descriptor, with signature, takes the 16 bytes right before the second
    // local header.
    const std::size_t descriptor = layout.local_headers[1] - 16;
    auto changed = bytes;
    // The descriptor's CRC-32 follows its 4-byte signature.
    put_at(changed, descriptor + kDescriptorCrc, 0x12345678, 4);
    cases.push_back({"a data descriptor with another CRC-32 than its central record",
                     changed,
                     "a.txt: data descriptor differs from the central directory",
                     {},
                     "a descriptor giving other values than the central record"});
    changed = bytes;
    // Offset 12 is the uncompressed size, after the CRC-32 and the compressed size; 3 differs from
    // the 4 bytes of "GOOD".
    put_at(changed, descriptor + kDescriptorCrc + 8, 3, 4);
    cases.push_back({"a data descriptor with another size than its central record",
                     changed,
                     "a.txt: data descriptor differs from the central directory",
                     {},
                     "a descriptor giving other values than the central record"});
    cases.push_back({"a local CRC-32 under a data descriptor other than the central record's",
                     local_changed(described, kLocalCrc, 0x12345678, 4),
                     "a.txt: local header's CRC-32 or sizes differ from the central directory",
                     {},
                     "a local header a streaming reader reads otherwise"});
    // As Info-ZIP's zip writes it to a stream that cannot seek.
    cases.push_back({"a local size under a data descriptor that is the central record's",
                     local_changed(described, kLocalSize, 4, 4),
                     nullptr,
                     {{"a.txt", "GOOD"}, {"b.txt", "b"}}});
  }
  // Refused: more than one reading.
  cases.push_back({"a second end record in the comment, naming a second directory",
                   two_directories(false, 0),
                   "more than one end of central directory record",
                   {},
                   "more than one end record that could be taken"});
  cases.push_back({"a second end record ahead of the genuine directory",
                   two_directories(true, 0),
                   "more than one end of central directory record",
                   {},
                   "more than one end record that could be taken"});
  cases.push_back({"a second end record on another disk in the comment",
                   two_directories(false, 1),
                   "more than one end of central directory record",
                   {},
                   "more than one end record that could be taken"});
  // Python and Info-ZIP read "EVIL" from the first two, libzip and this reader "GOOD"; the third
  // the other way round.
  cases.push_back({"a second directory in the end record's comment, placed by its size alone",
                   second_directory_in_tail(false),
                   "more than one end of central directory record",
                   {},
                   "more than one end record that could be taken"});
  cases.push_back({"a second directory after the end record's comment, placed by its size alone",
                   second_directory_in_tail(true),
                   "more than one end of central directory record",
                   {},
                   "more than one end record that could be taken"});
  cases.push_back(
      {"the last end record placing its directory by its size alone, an earlier one by its offset",
       earlier_directory_named_properly(),
       "more than one end of central directory record",
       {},
       "more than one end record that could be taken"});

  {
    RawZip::Layout layout;
    auto bytes = RawZip().add({"a.txt", "a"}).bytes(&layout);
    // The end record's disk number is set to 1; this reader handles only one disk.
    put_at(bytes, layout.end_record + kEndDisk, 1, 2);
    cases.push_back({"an end record on another disk",
                     bytes,
                     "multi-disk zip archives not supported",
                     {},
                     "disk fields other than 0"});
    bytes = RawZip().add({"a.txt", "a", true}).bytes(&layout);
    // The locator is the 20 bytes before the plain end record, and its total-disk count is set to
    // 2.
    put_at(bytes, layout.end_record - kLocatorSize + kLocatorDisks, 2, 4);
    cases.push_back({"a zip64 locator counting two disks",
                     bytes,
                     "multi-disk zip archives not supported",
                     {},
                     "disk fields other than 0"});
    bytes = RawZip().add({"a.txt", "a"}).add({"b.txt", "b"}).bytes(&layout);
    // The second entry's disk-start field names disk 1, so the refusal names entry 2.
    put_at(bytes, layout.central_records[1] + kCentralDisk, 1, 2);
    cases.push_back({"an entry on another disk",
                     bytes,
                     "entry 2: multi-disk zip archives not supported",
                     {},
                     "disk fields other than 0"});
  }
  {
    RawZip::Layout layout;
    auto bytes = RawZip().add({"a.txt", "a"}).comment("comment").bytes(&layout);
    // The comment "comment" is 7 bytes, so a length of 8 reaches one byte past the file's end.
    put_at(bytes, layout.end_record + kEndCommentSize, 8, 2);
    cases.push_back(
        {"a comment running past the archive's end", bytes, "archive comment runs past the end of the file"});
    // Eight bytes appended after the comment give the eight bytes the refusal counts.
    cases.push_back({"bytes after the end record's comment",
                     RawZip().add({"a.txt", "a"}).comment("comment").bytes() + "trailing",
                     "8 bytes after the end of the archive",
                     {},
                     "an end record whose comment does not end at the file's end"});
    // bsdtar pads its standard output to a whole block of 10,240 bytes.
    const std::string archive = RawZip().add({"a.txt", "a"}).bytes();
    // Padding brings the file to exactly one 10,240-byte block; the archive must be smaller than a
    // block for this size to be valid.
    const std::string padding(10240 - archive.size(), '\0');
    cases.push_back({.what = "zeros after the end record, as bsdtar writes to its standard output",
                     .bytes = archive + padding,
                     .refused = nullptr,
                     .files = {{"a.txt", "a"}},
                     .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
    // A full 10,240-byte block of zeros after the archive is more than padding to a block could
    // add, so it is refused.
    cases.push_back({.what = "a whole block of zeros after the end record",
                     .bytes = archive + std::string(10240, '\0'),
                     .refused = "10,240 bytes after the end of the archive",
                     .files = {},
                     .rule = "more than a stream writer pads with",
                     .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
    // The padding keeps its length but ends in a nonzero byte; 10,131 counts those bytes, which is
    // 10,240 minus the 109 bytes of this archive.
    cases.push_back({"zeros after the end record ending in another byte",
                     archive + padding.substr(1) + "x",
                     "10,131 bytes after the end of the archive",
                     {},
                     "an end record whose comment does not end at the file's end"});
    // The plain end record names the directory's place itself, and another than the zip64 one.
    bytes = RawZip().add({"a.txt", "a"}).add({"b.txt", "b"}).zip64_end().bytes(&layout);
    // The plain end record's directory start is pointed at the second central record while the
    // zip64 end record still names the first.
    put_at(bytes, layout.end_record + kEndStart, layout.central_records[1], 4);
    cases.push_back({"end records naming two places for the directory",
                     bytes,
                     "end record differs from the zip64 end record",
                     {},
                     "more than one end record that could be taken"});
    // Some readers look for the zip64 end record right before its locator, others where it says.
    bytes = RawZip().add({"a.txt", "a"}).zip64_end().bytes(&layout);
    // The zip64 end record's size field counts the bytes after its first 12, so a 56-byte record
    // holds 44 there; 48 claims 4 more bytes than lie before the locator.
    put_at(bytes, layout.end_record - kLocatorSize - kEnd64Size + kEnd64RecordSize, 48, 8);
    cases.push_back({"a zip64 end record of another size than its place gives",
                     bytes,
                     "zip64 end record invalid",
                     {},
                     "a directory that does not end where its zip64 end record begins"});
  }
  // Sixteen bytes written after the directory keep it from ending where its end record starts.
  cases.push_back({"bytes between the directory and its end record",
                   RawZip().add({"a.txt", "a"}).after_directory(std::string(16, 'x')).bytes(),
                   "central directory does not end at its end record",
                   {},
                   "a directory that does not end where its end record begins"});
  // Here the entry uses zip64, so the same gap separates the directory from the zip64 end record.
  cases.push_back({"bytes between the directory and its zip64 end record",
                   RawZip().add({"a.txt", "a", true}).after_directory(std::string(16, 'x')).bytes(),
                   "central directory does not end at its end record",
                   {},
                   "a directory that does not end where its zip64 end record begins"});
  {
    RawZip::Layout layout;
    auto bytes = RawZip().add({"a.txt", "same"}).add({"a.txt", "same"}).bytes(&layout);
    // Both entries have the same name and data, so only the shared local header makes their spans
    // overlap.
    put_at(bytes, layout.central_records[1] + kCentralOffset, layout.local_headers[0], 4);
    cases.push_back({"two central records naming one local header",
                     bytes,
                     "a.txt: overlaps another entry, possible zip bomb",
                     {},
                     "entries whose spans overlap each other"});
  }
  // Growing a.txt's data by 39 bytes makes its span cover b.txt's local header, so b.txt is
  // reported as overlapping.
  cases.push_back({"an entry's data covering the next entry's local header",
                   grown_over_what_follows(RawZip().add({"a.txt", "aaaa"}).add({"b.txt", "bbbb"}), 0, 39),
                   "b.txt: overlaps another entry, possible zip bomb",
                   {},
                   "entries whose spans overlap each other"});
  // Growing the last entry's data by 10 bytes runs it past its own end into the first bytes of the
  // directory.
  cases.push_back({"an entry's data running into the directory",
                   grown_over_what_follows(RawZip().add({"a.txt", "aaaa"}).add({"b.txt", "bbbb"}), 1, 10),
                   "b.txt: data runs into the central directory",
                   {},
                   "entries whose spans overlap the directory"});
  cases.push_back({"a data descriptor overlapping the next entry's local header",
                   descriptor_left_out(),
                   "b.txt: overlaps another entry, possible zip bomb",
                   {},
                   "entries whose spans overlap each other"});
  {
    RawZip::Layout layout;
    auto bytes = RawZip().add({"a.txt", "a"}).add({"b.txt", "b"}).bytes(&layout);
    // An offset of 0x7FFFFFFF lies far beyond this small file's end.
    put_at(bytes, layout.central_records[1] + kCentralOffset, 0x7FFFFFFF, 4);
    cases.push_back({"a local header past the archive's end",
                     bytes,
                     "b.txt: local header does not lie before the central directory",
                     {},
                     "entries that lie outside the file"});
  }
  // Two entries, so changes to the first keep a second, plain entry around it.
  const RawZip one = RawZip().add({"ok/a.txt", "abc"}).add({"b.txt", "b"});
  // The first two bytes of the local name are overwritten, so the name bytes differ from the
  // central record's.
  cases.push_back({"a local name other than the central record's",
                   local_changed(one, kLocalName, 0x2E2E, 2),
                   "ok/a.txt: local header's name differs from the central directory",
                   {},
                   "a local header whose name bytes differ"});
  // Method 8, deflate, in the local header only, while the central record keeps the data stored.
  cases.push_back({"a local method other than the central record's",
                   local_changed(one, kLocalMethod, 8, 2),
                   "ok/a.txt: local header's method or flags differ from the central directory",
                   {},
                   "a local header whose method differs"});
  // Flag bit 0 marks encryption, here only in the local header.
  cases.push_back({"a local header marked encrypted",
                   local_changed(one, kLocalFlags, 1, 2),
                   "ok/a.txt: local header's method or flags differ from the central directory",
                   {},
                   "a local header whose encryption differs"});
  // Its sizes and CRC-32 would be compared or not depending on the header read.
  cases.push_back({"a local header flagging a data descriptor its central record does not",
                   local_changed(one, kLocalFlags, RawZip::kDescriptor, 2),
                   "ok/a.txt: local header's method or flags differ from the central directory",
                   {},
                   "sizes and CRC that are compared where no data descriptor is flagged"});
  // Without a descriptor flag, the local size must equal the central size, and 2 differs from the
  // 3 bytes of "abc".
  cases.push_back({"a local size other than the central record's",
                   local_changed(one, kLocalSize, 2, 4),
                   "ok/a.txt: local header's CRC-32 or sizes differ from the central directory",
                   {},
                   "sizes that differ where no data descriptor is flagged"});
  cases.push_back({"a local compressed size other than the central record's",
                   local_changed(one, kLocalCompressed, 2, 4),
                   "ok/a.txt: local header's CRC-32 or sizes differ from the central directory",
                   {},
                   "sizes that differ where no data descriptor is flagged"});
  cases.push_back({"a local CRC-32 other than the central record's",
                   local_changed(one, kLocalCrc, 0x12345678, 4),
                   "ok/a.txt: local header's CRC-32 or sizes differ from the central directory",
                   {},
                   "a CRC that differs where no data descriptor is flagged"});
  {
    RawZip::Layout layout;
    // Three entries, so the correct counts would be 3 in both fields.
    auto bytes = RawZip().add({"a.txt", "a"}).add({"b.txt", "b"}).add({"c.txt", "c"}).bytes(&layout);
    // The this-disk count and the total count, 2 bytes apart, are both set to 2.
    put_at(bytes, layout.end_record + kEndCount, 2, 2);
    put_at(bytes, layout.end_record + kEndCount + 2, 2, 2);
    cases.push_back({"a count other than the records' modulo 65,536", bytes,
                     "central directory holds 3 entries, not the count of its end record"});
    // The zip64 end record counts the two entries; readers of the plain one find one.
    bytes = RawZip().add({"a.txt", "a"}).add({"b.txt", "b"}).zip64_end().bytes(&layout);
    // Only the total count at offset 10 changes, while the zip64 end record still counts two.
    put_at(bytes, layout.end_record + kEndCount + 2, 1, 2);
    cases.push_back({"an end record counting other entries than its zip64 end record", bytes,
                     "end record differs from the zip64 end record"});
    // A field declaring more bytes than the extra area holds: readers differ on where it ends.
    cases.push_back({"an extra field running past the end of its record's extra area",
                     RawZip()
                         .add({"a.txt", "a", false, 0, std::size_t(-1), false, 0, true,
                               std::string("\xFE\xCA\x10\x00"
                                           "abc",
                                           7)})
                         .bytes(),
                     "entry 1: extra field runs past the end of its record's extra area"});
  }
  // The field's UTF-8 names b.txt while the name bytes say a.txt.
  cases.push_back({"a Unicode path field naming other bytes",
                   RawZip()
                       .add({"a.txt", "a", false, 0, std::size_t(-1), false, 0, true,
                             unicode_path_field("a.txt", "b.txt")})
                       .bytes(),
                   "entry 1: name differs from its Unicode path",
                   {},
                   "a name two readers read two ways"});
  // Info-ZIP names these entries by the Unicode path field, the others by the name bytes.
  const std::string name = "Emberwake.exe";
  // The first field agrees with the name and the second names another file, so which field a
  // reader takes decides the name.
  cases.push_back({"two Unicode path fields vouching for the name, the second naming other bytes",
                   RawZip()
                       .add({name, "GOOD", false, 0, std::size_t(-1), false, 0, true,
                             unicode_path_field(name, name) + unicode_path_field(name, "Launcher.exe")})
                       .bytes(),
                   "entry 1: name differs from its Unicode path",
                   {},
                   "a name two readers read two ways"});
  // The field's bytes are not valid UTF-8, so they cannot match the name.
  cases.push_back({"a Unicode path field vouching for the name with bytes that are not UTF-8",
                   RawZip()
                       .add({name, "GOOD", false, 0, std::size_t(-1), false, 0, true,
                             unicode_path_field(name, "Launch\xFF.exe")})
                       .bytes(),
                   "entry 1: name differs from its Unicode path",
                   {},
                   "a name two readers read two ways"});

  {
    // Info-ZIP warns and keeps the central name; a reader of local headers takes the field's.
    const std::string field = unicode_path_field(name, "Launcher.exe");
    RawZip::Layout layout;
    // The fourth value sets aside space after the local name the size of the field, which the
    // replace call fills with the field so only the local header carries it.
    auto bytes = RawZip().add({name, "GOOD", false, field.size()}).bytes(&layout);
    bytes.replace(layout.local_headers[0] + kLocalName + name.size(), field.size(), field);
    cases.push_back({"a Unicode path field only in the local header, naming other bytes",
                     bytes,
                     "Emberwake.exe: name differs from its Unicode path",
                     {},
                     "a name two readers read two ways"});
  }
  {
    // A streaming reader lists the hidden entry as one more, or takes its data for the name's.
    const RawZip two = RawZip().add({"Emberwake.exe", "GOOD"}).add({"data/level.bin", "level"});
    // A local entry of the same name holding other data, to be inserted where no central record
    // names it.
    const std::string hidden = entry_bytes("Emberwake.exe", "EVIL").local;
    const struct {
      const char* what;
      std::size_t before;
      const char* refused;
    } gaps[] = {
        {"a local entry that no central record names, before the first entry", 0,
         "local header at byte 0 that the central directory does not list"},
        {"a local entry that no central record names, between entries", 1,
         "local header at byte 47 that the central directory does not list"},
        {"a local entry that no central record names, before the directory", 2,
         "local header at byte 96 that the central directory does not list"},
    };
    // Each offset in the refusals is where the hidden header lands: 0 before everything, 47 after
    // the first entry's 30-byte header, 13-byte name and 4 bytes of data, 96 after the second
    // entry's 49 bytes too.
    for (const auto& [what, before, refused] : gaps) {
      cases.push_back({.what = what,
                       .bytes = inserted_before(two, before, hidden),
                       .refused = refused,
                       .rule = "a local entry a streaming reader lists",
                       .references = Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
    }
  }
  {
    // Python compares the local name, decoded by the local flag, with the central one.
    const std::string cafe = "caf\xC3\xA9.txt";
    const RawZip flagged =
        RawZip().add({cafe, "a", false, 0, std::size_t(-1), false, RawZip::kUtf8Name}).add({"b.txt", "b"});
    cases.push_back(
        {.what = "a UTF-8 flag only in the central record",
         .bytes = local_changed(flagged, kLocalFlags, 0, 2),
         .refused = "caf\xC3\xA9.txt: local header's UTF-8 flag differs from the central directory",
         .rule = "a name a reader of local headers decodes otherwise",
         .references = Verdicts{Verdict::reads, Verdict::refuses, Verdict::reads}});
  }
  // The 0x82 byte cannot start a UTF-8 sequence, so the flag is false.
  cases.push_back(
      {"a name flagged UTF-8 that is not",
       RawZip().add({"caf\x82.txt", "a", false, 0, std::size_t(-1), false, RawZip::kUtf8Name}).bytes(),
       "entry 1: name flagged UTF-8 is not UTF-8"});

  // A folder's data is never read here, but every other reader reads or tests it.
  const RawZip folder_first = RawZip().add({"data/", "xyz"}).add({"a.txt", "a"});
  // Method 99 set in both headers makes the folder claim a method this reader does not support.
  cases.push_back({"a folder compressed with method 99",
                   first_entry_changed(folder_first, kLocalMethod, kCentralMethod, 99, 2),
                   "data/: compression method 99 (AES encryption) not supported",
                   {},
                   "a folder read with the same checks as a file"});
  cases.push_back({"an encrypted folder",
                   first_entry_changed(folder_first, kLocalFlags, kCentralFlags, 1, 2),
                   "data/: encryption not supported",
                   {},
                   "a folder read with the same checks as a file"});
  // A stored folder's size must equal its 3 compressed bytes, and 0x7FFFFFFF does not.
  cases.push_back({"a stored folder declaring 2 GiB",
                   first_entry_changed(folder_first, kLocalSize, kCentralSize, 0x7FFFFFFF, 4),
                   "data/: size impossible for its compressed size",
                   {},
                   "a folder that holds data"});
  // This reader takes a trailing backslash as a folder, so data in it is refused.
  cases.push_back({"a name ending in a backslash that holds data, a file to every other reader",
                   RawZip().add({"Emberwake.exe\\", "EVIL"}).bytes(),
                   "Emberwake.exe\\: folder holds data",
                   {},
                   "a folder that holds data"});

  {
    RawZip::Layout layout;
    auto bytes = RawZip().add({"data/", ""}).add({"a.txt", "a"}).bytes(&layout);
    // Empty data has a CRC-32 of 0, so any other value in both headers is an error even for a
    // folder.
    put_at(bytes, layout.local_headers[0] + kLocalCrc, 0x12345678, 4);
    put_at(bytes, layout.central_records[0] + kCentralCrc, 0x12345678, 4);
    cases.push_back({"a folder with a CRC-32 its empty data cannot have", bytes, "data/: CRC error"});
  }
  // Python refuses these, while Info-ZIP skips the entry or reads it.
  const RawZip two = RawZip().add({name, "GOOD"}).add({"b.txt", "b"});
  // A version-needed value of 99 reads as 9.9, the major version times 10 plus the minor.
  cases.push_back({"an entry needing version 9.9 to extract",
                   first_entry_changed(two, kLocalVersion, kCentralVersion, 99, 2),
                   "Emberwake.exe: needs version 9.9 to extract, not supported",
                   {},
                   "what a reader may skip, refuse or read"});
  // Flag bit 5 marks patched data, and bit 6 below marks strong encryption.
  cases.push_back({"an entry flagged as patched data",
                   first_entry_changed(two, kLocalFlags, kCentralFlags, 1U << 5, 2),
                   "Emberwake.exe: patched data not supported",
                   {},
                   "what a reader may skip, refuse or read"});
  cases.push_back({"an entry flagged strongly encrypted",
                   first_entry_changed(two, kLocalFlags, kCentralFlags, 1U << 6, 2),
                   "Emberwake.exe: encryption not supported",
                   {},
                   "what a reader may skip, refuse or read"});

  // libzip refuses it; a reader taking the field's values by position reads other sizes.
  {
    RawZip::Layout layout;
    // A zip64 field holding two values, while only the uncompressed size is marked below.
    auto bytes = RawZip()
                     .add({"a.txt", "GOOD", false, 0, std::size_t(-1), false, 0, true, zip64_field({4, 1})})
                     .bytes(&layout);
    put_at(bytes, layout.central_records[0] + kCentralSize, 0xFFFFFFFF, 4);
    cases.push_back({"a zip64 field holding more values than its record marks",
                     bytes,
                     "entry 1: zip64 extra field does not hold the values its record marks",
                     {},
                     "a zip64 field read by position"});
  }

  // Refused: sizes the data cannot give, before anything is reserved.
  cases.push_back({"a stored entry declaring more than its data",
                   RawZip().add({"big.bin", "0123456789", false, 0, 1 << 20}).bytes(),
                   "big.bin: size impossible for its compressed size",
                   {},
                   "a stored size other than the compressed size"});
  {
    RawZip::Layout layout;
    // A hundred thousand zeros deflate to a small compressed size, read back so the declared size
    // can be set just past the limit.
    const RawZip zeros =
        RawZip().add({"zeros.bin", std::string(100000, '\0'), false, 0, std::size_t(-1), true});
    const auto bytes = zeros.bytes(&layout);
    const std::size_t compressed = value_at(bytes, layout.central_records[0] + kCentralCompressed, 4);
    // 1,032 times the compressed size is the most deflate can expand to; one byte more is
    // impossible and refused before anything is reserved.
    cases.push_back(
        {"a deflated entry declaring more than 1,032 times its data",
         RawZip()
             .add({"zeros.bin", std::string(100000, '\0'), false, 0, (compressed * 1032) + 1, true})
             .bytes(),
         "zeros.bin: size impossible for its compressed size",
         {},
         "a deflated size over 1,032 times the compressed size"});
  }
  // The sixth value is 0 here and the seventh gives the reference verdicts, all of which read the
  // entry.
  cases.push_back({"deflated data giving less than its recorded size",
                   RawZip().add({"short.bin", text_like(1000, 5), false, 0, 2000, true}).bytes(),
                   "short.bin: data shorter than its recorded size",
                   {},
                   "a recorded size the data does not give",
                   0,
                   Verdicts{Verdict::reads, Verdict::reads, Verdict::reads}});
  // Declaring 50,000 bytes for 100,000 bytes of data makes the inflated output longer than
  // recorded.
  cases.push_back({"deflated data giving more than its recorded size",
                   RawZip().add({"long.bin", text_like(100000, 5), false, 0, 50000, true}).bytes(),
                   "long.bin: data longer than its recorded size"});
  {
    // A 5,000-byte text-like entry, measured before the last 100 bytes are cut off.
    const auto whole = RawZip().add({"a.txt", text_like(5000, 6)}).bytes();
    // The sixth value passed is the whole archive's length, the size the reader is told before the
    // shortened bytes give out.
    cases.push_back({"an archive that shrank after it was measured",
                     whole.substr(0, whole.size() - 100),
                     "premature end of file",
                     {},
                     nullptr,
                     whole.size()});
  }
  return cases;
}

}  // namespace

const std::vector<CraftedArchive>& crafted_archives() {
  // A function-local static is built on the first call only, with thread-safe initialisation, so
  // all_cases, including the 65,537-entry archive, runs once and every caller shares the same
  // vector for the program's life.
  static const std::vector<CraftedArchive> cases = all_cases();
  return cases;
}

}  // namespace ew::test
