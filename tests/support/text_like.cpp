/*
 * Letters come from a linear congruential generator seeded by `seed`, so equal seeds give equal
 * text.
 */
#include "support/text_like.h"

namespace ew::test {

std::string text_like(std::size_t size, unsigned seed) {
  std::string text(size, ' ');
  unsigned state = seed;
  for (auto& c : text) {
    state = state * 1103515245U + 12345U;
    c = static_cast<char>('a' + ((state >> 16) % 26));
  }
  return text;
}

}  // namespace ew::test
