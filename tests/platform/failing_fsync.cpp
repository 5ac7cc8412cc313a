// Preloaded into a program under test: every fsync fails, as on a disk that cannot keep the data.
#include <cerrno>

extern "C" int fsync(int) {
  errno = EIO;
  return -1;
}
