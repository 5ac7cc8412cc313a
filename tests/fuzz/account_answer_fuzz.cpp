// An account API answer (the envelope of every request, and the status answer, where any JSON
// will do): a success is an object whose "ok" is true; everything else is an error text or a
// refusal with the account API's own word, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_document.h"
#include "core/json_str.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() > 8192) return 0;  // refused as "answer too big" before it is read
  const auto answer = ew::parse_json_document(bytes);
  if (!answer) {
    if (!is_reader_text(answer.error())) std::abort();
    return 0;
  }
  const auto& value = *answer;
  const bool ok =
      value.is_object() && value.contains("ok") && value["ok"].is_boolean() && value["ok"].get<bool>();
  if (!ok) {
    (void)ew::json_str(value, "error");
    return 0;
  }
  for (const char* key : {"name", "email", "session", "state"}) (void)ew::json_str(value, key);
  return 0;
}
