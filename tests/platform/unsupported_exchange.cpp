#include "platform/unsupported_exchange.h"

#include <cerrno>
#include <cstdio>

namespace ew::test {

int exchange_failure = EINVAL;
int exchange_calls = 0;

}  // namespace ew::test

extern "C" int renameat2(int, const char*, int, const char*, unsigned) noexcept {
  ++ew::test::exchange_calls;
  errno = ew::test::exchange_failure;
  return -1;
}
