/*
 * Turns a ZipFailure into the reader's message. `what` maps each Fault to its words and fills in
 * the failure's number where the fault names one, either grouped with commas or read as a method
 * or version. `failure_text` puts the entry's name, or `entry_by_number`'s text, in front.
 * `at_entry` and `entry_by_number` let a caller attach the entry after the failure was made.
 * `read_directory` does this for failures raised before an entry's name was decoded.
 */
#include "zip/zip_failure.h"

#include <utility>

namespace ew::zip {
namespace {

// 9216 as "9,216".
std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Inserts a comma before each group of three digits, counted from the right. "1234567" becomes
  // "1234,567" at position 4, then "1,234,567" at position 1, and the loop stops at 1. Numbers of
  // three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// The names of the methods that writers use besides stored and deflate.
std::string method_text(std::uint64_t method) {
  // The number always comes first, so a method without a name still reads, for example,
  // "compression method 7 not supported".
  std::string text = "compression method " + std::to_string(method);
  const char* name = nullptr;
  switch (method) {
    case 1: name = "Shrink"; break;
    case 6: name = "Implode"; break;
    case 9: name = "Deflate64"; break;
    case 12: name = "BZIP2"; break;
    case 14: name = "LZMA"; break;
    case 93: name = "Zstandard"; break;
    case 95: name = "XZ"; break;
    case 98: name = "PPMd"; break;
    case 99: name = "AES encryption"; break;
    default: break;
  }
  // A known method gets its name in parentheses: 12 gives "compression method 12 (BZIP2) not
  // supported".
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text + " not supported";
}

std::string what(const ZipFailure& failure) {
  // Only the faults whose words use a figure read this; for the others it is ignored.
  const std::uint64_t number = failure.number;
  switch (failure.fault) {
    case Fault::not_zip: return "not a zip archive";
    case Fault::read: return "read error: " + failure.error.message();
    case Fault::truncated: return "premature end of file";
    case Fault::multi_disk: return "multi-disk zip archives not supported";
    case Fault::two_end_records: return "more than one end of central directory record";
    case Fault::directory_misplaced: return "central directory does not end at its end record";
    case Fault::bytes_after_end: return grouped(number) + " bytes after the end of the archive";
    case Fault::comment_past_end: return "archive comment runs past the end of the file";
    case Fault::zip64_end_misplaced: return "zip64 end record not right before its locator";
    case Fault::zip64_end_invalid: return "zip64 end record invalid";
    case Fault::end_records_differ: return "end record differs from the zip64 end record";
    case Fault::count_differs:
      return "central directory holds " + grouped(number) + " entries, not the count of its end record";
    case Fault::too_many_entries: return "more than 4,294,967,295 entries";
    case Fault::record_invalid: return "central directory record invalid";
    case Fault::extra_field_past_end: return "extra field runs past the end of its record's extra area";
    case Fault::zip64_field_invalid: return "zip64 extra field does not hold the values its record marks";
    case Fault::flagged_not_utf8: return "name flagged UTF-8 is not UTF-8";
    case Fault::name_not_utf8: return "name not UTF-8: rebuild the archive from UTF-8 file names";
    case Fault::two_names: return "name differs from its Unicode path";
    case Fault::no_local_header: return "no local header where the central directory points";
    case Fault::header_past_directory: return "local header does not lie before the central directory";
    case Fault::runs_into_directory: return "data runs into the central directory";
    case Fault::overlap: return "overlaps another entry, possible zip bomb";
    case Fault::hidden_local_header:
      return "local header at byte " + grouped(number) + " that the central directory does not list";
    case Fault::local_name_differs: return "local header's name differs from the central directory";
    case Fault::utf8_flag_differs: return "local header's UTF-8 flag differs from the central directory";
    case Fault::local_flags_differ: return "local header's method or flags differ from the central directory";
    case Fault::local_values_differ:
      return "local header's CRC-32 or sizes differ from the central directory";
    case Fault::descriptor_differs: return "data descriptor differs from the central directory";
    case Fault::impossible_size: return "size impossible for its compressed size";
    case Fault::folder_holds_data: return "folder holds data";
    case Fault::method: return method_text(number);
    case Fault::version_needed:
      // The number holds the major version times ten plus the minor, so 63 reads as "needs version
      // 6.3".
      return "needs version " + std::to_string(number / 10) + "." + std::to_string(number % 10) +
             " to extract, not supported";
    case Fault::patched_data: return "patched data not supported";
    case Fault::encryption: return "encryption not supported";
    case Fault::compressed_data: return "compressed data invalid";
    case Fault::data_short: return "data shorter than its recorded size";
    case Fault::data_long: return "data longer than its recorded size";
    case Fault::crc: return "CRC error";
    case Fault::memory: return "out of memory";
  }
  // Every fault the enum lists returns above, so only a value outside them reaches this line.
  return "zip archive inconsistent";
}

}  // namespace

// Counts from 1 for the reader: index 9215 gives "entry 9,216".
std::string entry_by_number(std::uint64_t index) { return "entry " + grouped(index + 1); }

ZipFailure at_entry(ZipFailure failure, std::string entry) {
  failure.entry = std::move(entry);
  return failure;
}

std::string failure_text(const ZipFailure& failure) {
  // Without an entry the message stands alone, as in "not a zip archive". With one it reads like
  // "docs/a.txt: CRC error".
  return failure.entry.empty() ? what(failure) : failure.entry + ": " + what(failure);
}

}  // namespace ew::zip
