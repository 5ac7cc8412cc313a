/*
 * Checks how exchange_paths reports a failed exchange of two files. Some errno values become
 * not_supported and others pass through unchanged. Each failure makes one exchange call and leaves
 * the files as they were.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/path_exchange.h"
#include "platform/unsupported_exchange.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ExchangePaths, NamesAFileSystemOrKernelWithoutTheExchangeAsNotSupported) {
  struct Case {
    int failure;
    std::error_code expected;
  };
  // EINVAL and ENOSYS turn into std::errc::not_supported, while EBUSY and EXDEV stay as they are
  // in the system category.
  const Case cases[] = {
      {EINVAL, std::make_error_code(std::errc::not_supported)},  // the file system has none
      {ENOSYS, std::make_error_code(std::errc::not_supported)},  // the kernel predates the call
      {EBUSY, {EBUSY, std::system_category()}},
      {EXDEV, {EXDEV, std::system_category()}},
  };
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    test::exchange_failure = c.failure;
    const int calls = test::exchange_calls;
    EXPECT_EQ(exchange_paths(dir / "a", dir / "b"), c.expected);
    // Exactly one call per case: a failure is neither retried nor followed by another attempt.
    EXPECT_EQ(test::exchange_calls, calls + 1);
    EXPECT_EQ(read_file(dir / "a"), "a");
  }
}

}  // namespace
}  // namespace ew::platform
