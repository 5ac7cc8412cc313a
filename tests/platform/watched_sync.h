#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace ew::test {

// Linked into a test program, watched_sync.cpp stands in for the C library's fsync and fdatasync:
// each call is noted with the path of what it flushed and then made for real, but for a path the
// test refuses, which fails as on a disk that cannot keep the data.
struct SyncCall {
  std::filesystem::path path;
  bool data_only = false;  // fdatasync
};

// The calls since the last forget_syncs, in order.
std::vector<SyncCall> syncs_seen();
void forget_syncs();

// Flushing `path` fails with `error` from now on; an empty path refuses nothing.
void refuse_sync_of(const std::filesystem::path& path, int error = EIO);

}  // namespace ew::test
