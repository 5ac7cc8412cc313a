#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_document.h"

namespace ew::test {

// A document handed over `size` bytes at a time, each piece in a buffer reused for the next, as a
// file is read.
class BytePieces final : public ByteSource {
 public:
  BytePieces(std::string_view bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  std::string_view next() override {
    held_.assign(bytes_.substr(0, size_));
    bytes_.remove_prefix(held_.size());
    return held_;
  }

 private:
  std::string_view bytes_;
  std::size_t size_;
  std::string held_;
};

}  // namespace ew::test
