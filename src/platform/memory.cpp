#include "platform/memory.h"

#include <malloc.h>

namespace ew::platform {

void return_large_blocks_when_freed() {
  // The library's own starting threshold; setting it stops it from moving.
  constexpr int kLargeBlock = 128 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

}  // namespace ew::platform
