#pragma once

#include <compare>
#include <string>
#include <variant>

#include "core/sha256.h"

namespace ew {

// A file's SHA-256 as the record keeps it. 64 lower-case hex digits are held as their 32 bytes, so
// a list of many files holds no string per digest; any other text (empty for a file that could not
// be read, or whatever an edited record holds) is kept as it is and written back unchanged.
class RecordedDigest {
 public:
  RecordedDigest() = default;
  RecordedDigest(std::string text);  // NOLINT(google-explicit-constructor): the record's text
  RecordedDigest(const char* text)   // NOLINT(google-explicit-constructor): the record's text
      : RecordedDigest(std::string(text)) {}
  explicit RecordedDigest(const Digest& digest) : value_(digest) {}

  std::string text() const;

  // One text, one value: equal values are equal texts.
  bool operator==(const RecordedDigest&) const = default;
  // In the order of their texts.
  std::strong_ordering operator<=>(const RecordedDigest& other) const;

 private:
  std::variant<std::string, Digest> value_;
};

}  // namespace ew
