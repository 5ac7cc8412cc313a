#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace ew::zip {

// Why an archive, or an entry's data, cannot be read. Anything that two careful readers could
// read two ways is refused, so that what is unpacked is what every other reader shows.
enum class Fault {
  not_zip,                // no end record
  read,                   // the system failed a read
  truncated,              // the file ends before a record or an entry's data does
  multi_disk,             // a disk field other than 0
  two_end_records,        // more than one end record could be taken
  directory_misplaced,    // the directory does not end where its end records begin
  bytes_after_end,        // `number` bytes, not just padding, follow the end record's comment
  comment_past_end,       // the end record's comment runs past the file's end
  zip64_end_misplaced,    // the zip64 end record is not right before its locator
  zip64_end_invalid,      // no zip64 end record of the one size where the locator points
  end_records_differ,     // the end record gives other values than the zip64 end record
  count_differs,          // the directory holds `number` entries, not what the end records count
  too_many_entries,       // more entries than 32 bits count
  record_invalid,         // no central record where the directory's next one should begin
  extra_field_past_end,   // an extra field runs past its record's extra area
  zip64_field_invalid,    // a zip64 extra field without the values its record marks, or with more
  flagged_not_utf8,       // a name flagged UTF-8 that is not
  name_not_utf8,          // a name made where names are no code page's that is not UTF-8
  two_names,              // the Unicode path field names other text than the name
  no_local_header,        // no local header where the central record points
  header_past_directory,  // the local header lies past the directory's start
  runs_into_directory,    // the entry's data or descriptor runs into the directory
  overlap,                // the entry shares bytes with another
  hidden_local_header,    // a local header's signature at `number`, where no entry lies
  local_name_differs,     // the local header's name bytes are not the central record's
  utf8_flag_differs,      // the local header's UTF-8 flag is not the central record's
  local_flags_differ,     // the local header's method, encryption or descriptor flag differs
  local_values_differ,    // the local header's CRC-32 or sizes differ
  descriptor_differs,     // the data descriptor gives other values than the central record
  impossible_size,        // a size that the entry's method cannot give from its data
  folder_holds_data,      // a folder whose size is not 0
  method,                 // compressed with method `number`, other than stored or deflate
  version_needed,         // needs the version `number` (tens: major) to extract
  patched_data,           // flagged as patched data
  encryption,             // encrypted
  compressed_data,        // a broken deflate stream
  data_short,             // the data ends before the recorded size
  data_long,              // the data gives more than the recorded size
  crc,                    // the data's CRC-32 differs from the recorded one
  memory,                 // zlib could not start
};

struct ZipFailure {
  Fault fault = Fault::not_zip;
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs them
  std::uint64_t number = 0;  // the figure the fault names, where it names one
  std::string entry{};       // the entry concerned: its name, or entry_by_number's text
  std::error_code error{};   // read: the system's error
  // NOLINTEND(readability-redundant-member-init)
};

// The entry text of a failure found before an entry's name is known; `index` counts from 0.
std::string entry_by_number(std::uint64_t index);

// The failure with the entry it concerns.
ZipFailure at_entry(ZipFailure failure, std::string entry);

// The reader's words for a failure, "entry: what" where an entry is concerned; the installer puts
// "unzip: " in front.
std::string failure_text(const ZipFailure& failure);

}  // namespace ew::zip
