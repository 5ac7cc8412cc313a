#include "platform/unsupported_exchange.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ew::test {

int exchange_failure = EINVAL;
int exchange_calls = 0;

}  // namespace ew::test

// The C library's header names the parameters with reserved names, which these do not copy.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned flags) noexcept {
  ++ew::test::exchange_calls;
  if (ew::test::exchange_failure == 0) {
    return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
  }
  errno = ew::test::exchange_failure;
  return -1;
}
