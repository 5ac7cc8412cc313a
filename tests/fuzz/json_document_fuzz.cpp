// Whatever the bytes, the reader gives a value that its writer writes and reads back unchanged, or
// its error text; it never throws and never exhausts the stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_document.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = ew::parse_json_document(bytes);
  if (!parsed) {
    if (!is_reader_text(parsed.error())) std::abort();
    return 0;
  }
  const auto written = ew::dump_json_document(*parsed);
  if (!written) std::abort();
  const auto again = ew::parse_json_document(*written);
  if (!again || *again != *parsed) std::abort();
  return 0;
}
