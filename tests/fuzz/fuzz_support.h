#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

// The reader's error text: "{what} at line {line} column {column}" (the reader counts a line
// feed that broke a string as column 0 of the next line).
inline bool is_reader_text(std::string_view text) {
  const auto digits_at = [&](std::size_t at, std::size_t end) {
    if (at >= end) return false;
    if (text[at] == '0' && end - at > 1) return false;
    for (std::size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  const auto column = text.rfind(" column ");
  const auto line = text.rfind(" at line ", column);
  if (column == std::string_view::npos || line == std::string_view::npos || line == 0) return false;
  return digits_at(line + 9, column) && digits_at(column + 8, text.size());
}
