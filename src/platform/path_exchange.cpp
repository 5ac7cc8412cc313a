#include "platform/path_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault_point.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace ew::platform {
namespace {

int exchange_call(const char* first, const char* second) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
#elif defined(SYS_renameat2)
  constexpr unsigned kRenameExchange = 1U << 1U;  // the kernel's value; older C libraries lack the name
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, kRenameExchange));
#else
  (void)first;
  (void)second;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::error_code exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second) {
  if (faults::guarded(faults::Op::exchange, [&] { return exchange_call(first.c_str(), second.c_str()); }) ==
      0)
    return {};
  const int error = errno;
  // EINVAL: this file system cannot exchange; ENOSYS: the kernel predates the call.
  if (error == EINVAL || error == ENOSYS) return std::make_error_code(std::errc::not_supported);
  return {error, std::system_category()};
}

}  // namespace ew::platform
