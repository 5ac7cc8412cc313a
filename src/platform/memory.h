#pragma once

namespace ew::platform {

// Makes every large block go back to the system as soon as it is freed. The C library otherwise
// learns from each large block freed to keep the next ones in its own pools, where they stay
// resident once freed: an install would hold the archive's tables, freed after the unpack, beside
// the file list it makes next. Called once, at the start.
void return_large_blocks_when_freed();

}  // namespace ew::platform
