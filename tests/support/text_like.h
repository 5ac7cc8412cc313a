#pragma once

#include <cstddef>
#include <string>

namespace ew::test {

// `size` text-like bytes, the same for the same seed, that deflate well but not to nothing.
std::string text_like(std::size_t size, unsigned seed);

}  // namespace ew::test
