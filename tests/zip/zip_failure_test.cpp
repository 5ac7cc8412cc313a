/*
 * Checks that failure_text turns each ZipFailure into its message: counts are grouped by thousands
 * with commas, faults tied to an entry put the entry's name in front, and each fault has its own
 * wording.
 */
#include "zip/zip_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace ew::zip {
namespace {

TEST(ZipFailureText, NamesTheEntryAndWhatFailed) {
  struct Case {
    ZipFailure failure;
    std::string text;
  };
  // Entry numbers from entry_by_number count from zero but print from one, so 1233 reads as "entry
  // 1,234". A required version of 63 prints as 6.3, and only a known method such as 9 gets a name
  // after its number.
  const Case cases[] = {
      {{.fault = Fault::bytes_after_end, .number = 9216}, "9,216 bytes after the end of the archive"},
      {{.fault = Fault::bytes_after_end, .number = 1234567}, "1,234,567 bytes after the end of the archive"},
      {{.fault = Fault::bytes_after_end, .number = 100}, "100 bytes after the end of the archive"},
      {{.fault = Fault::method, .number = 9, .entry = "Emberwake_Data/x.bin"},
       "Emberwake_Data/x.bin: compression method 9 (Deflate64) not supported"},
      {{.fault = Fault::method, .number = 77, .entry = "a.bin"},
       "a.bin: compression method 77 not supported"},
      {{.fault = Fault::version_needed, .number = 63, .entry = "a.bin"},
       "a.bin: needs version 6.3 to extract, not supported"},
      {{.fault = Fault::crc, .entry = entry_by_number(1233)}, "entry 1,234: CRC error"},
      {{.fault = Fault::not_zip}, "not a zip archive"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(failure_text(failure), text);
}

}  // namespace
}  // namespace ew::zip
