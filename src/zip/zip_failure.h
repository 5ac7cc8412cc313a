#pragma once

#include <string>
#include <system_error>

namespace ew::zip {

// Why an archive, or an entry's data, cannot be read. Anything that two careful readers could
// read two ways is refused, so that what is unpacked is what every other reader shows.
enum class Fault {
  not_zip,               // no end record
  read,                  // the system failed a read
  truncated,             // the file ends before a record or an entry's data does
  multi_disk,            // a disk field other than 0
  two_end_records,       // more than one end record could be taken
  directory_misplaced,   // the directory does not end where its end records begin
  inconsistent,          // a record that does not parse, or counts and sizes that disagree
  overlap,               // an entry shares bytes with another or with the directory
  local_header_differs,  // a local header says other than its central record
  two_names,             // the Unicode path field names other text than the name
  name_not_utf8,         // a name made where names are no code page's that is not UTF-8
  impossible_size,       // a size that the entry's method cannot give from its data
  method,                // compressed with other than stored or deflate
  encryption,            // encrypted
  compressed_data,       // a broken deflate stream
  crc,                   // the data's CRC-32 differs from the recorded one
  memory,                // zlib could not start
};

struct Failure {
  Fault fault = Fault::inconsistent;
  // NOLINTNEXTLINE(readability-redundant-member-init): GCC's -Wmissing-field-initializers needs it
  std::error_code error{};  // read: the system's error
};

// The reader's words for a failure; the installer puts "unzip: " in front.
std::string failure_text(const Failure& failure);

}  // namespace ew::zip
