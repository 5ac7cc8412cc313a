#include "zip/zip_failure.h"

namespace ew::zip {

std::string failure_text(const Failure& failure) {
  switch (failure.fault) {
    case Fault::not_zip: return "Not a zip archive";
    case Fault::read: return "Read error: " + failure.error.message();
    case Fault::truncated: return "Premature end of file";
    case Fault::multi_disk: return "Multi-disk zip archives not supported";
    case Fault::two_end_records: return "More than one end of central directory record";
    case Fault::directory_misplaced: return "Central directory does not end at its end record";
    case Fault::inconsistent: return "Zip archive inconsistent";
    case Fault::overlap: return "Overlapping entries, possible zip bomb";
    case Fault::local_header_differs: return "Local header differs from the central directory";
    case Fault::two_names: return "Entry name differs from its Unicode path";
    case Fault::name_not_utf8: return "Entry name not UTF-8: rebuild the archive from UTF-8 file names";
    case Fault::impossible_size: return "Entry size impossible for its compressed size";
    case Fault::method: return "Compression method not supported";
    case Fault::encryption: return "Encryption method not supported";
    case Fault::compressed_data: return "Compressed data invalid";
    case Fault::crc: return "CRC error";
    case Fault::memory: return "Malloc failure";
  }
  return "Zip archive inconsistent";
}

}  // namespace ew::zip
