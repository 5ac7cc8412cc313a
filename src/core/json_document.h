#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace ew {

// Arrays and objects nested deeper than this, the outermost one counted as 1, are refused when a
// document is read and when a value is written, so that no document can exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Hands a document's bytes over in pieces, in order; an empty piece is the end. A piece stays
// valid until the next is asked for.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::string_view next() = 0;
};

// A document already whole, as one piece.
class WholeDocument final : public ByteSource {
 public:
  explicit WholeDocument(std::string_view bytes) : bytes_(bytes) {}
  std::string_view next() override { return std::exchange(bytes_, {}); }

 private:
  std::string_view bytes_;
};

// Runs the library's event reader over every byte (a NUL byte included), handing each event to
// `handler`. Refuses a byte-order mark, nesting deeper than kMaxJsonDepth and anything but white
// space after the value. Nothing is thrown: every fault is an error text
// "{what} at line {line} column {column}" that never quotes the document, which may carry secrets
// or words a caller looks for. A handler that stops the reader gives "refused" at the reader's
// last known place.
Result<void, std::string> read_json_events(std::string_view bytes,
                                           nlohmann::json_sax<nlohmann::json>& handler);

// The same for a document that comes in pieces, so that it is never held whole.
Result<void, std::string> read_json_events(ByteSource& source, nlohmann::json_sax<nlohmann::json>& handler);

// Parses exactly one JSON value (UTF-8, white space around it) under the rules of read_json_events.
// Numbers keep how they were written: unsigned or signed integers, everything else floating point;
// a number beyond the floating-point range is a fault.
Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes);

// Compact JSON text; an invalid UTF-8 sequence in a string is written as U+FFFD. Refuses a value
// nested deeper than kMaxJsonDepth.
Result<std::string, std::string> dump_json_document(const nlohmann::json& value);

}  // namespace ew
