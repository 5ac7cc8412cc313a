/*
 * Reads proxy settings from environment variables, taking the first non-empty value from each list
 * of names.
 */
#include "net/http_proxy.h"

#include <cstdlib>
#include <initializer_list>

namespace ew {
namespace {

std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

ProxySettings proxy_from_environment() {
  // Empty settings mean a direct connection with no bypass list.
  if (std::getenv("REQUEST_METHOD") != nullptr) return {};
  return {first_set({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}),
          first_set({"NO_PROXY", "no_proxy"})};
}

}  // namespace ew
