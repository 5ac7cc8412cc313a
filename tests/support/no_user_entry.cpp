// A user database without an entry for anyone, linked into a test program or preloaded into one:
// the profile folder then comes from HOME alone, whatever the machine's database holds.
#include <pwd.h>

extern "C" int getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return 0;
}
