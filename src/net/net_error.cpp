/*
 * Formats a NetError for display and sorts client failures into offline and other NetErrors.
 */
#include "net/net_error.h"

#include <string>

namespace ew {

std::string net_error_text(const NetError& error) {
  switch (error.kind) {
    case NetError::Kind::offline: return "offline: " + error.text;
    case NetError::Kind::http: return "http " + std::to_string(error.status) + " " + error.text;
    case NetError::Kind::other: return error.text;
  }
  // Reached only for a value outside the enum's listed kinds.
  return error.text;
}

NetError net_error_from_client(const ClientFailure& failure) {
  // Every failure in the sending phase counts as offline, even one without a connection or
  // time-out cause.
  if (failure.offline_cause || failure.phrase == ClientPhrase::sending)
    return NetError::offline(failure.text);
  return NetError::other(failure.text);
}

}  // namespace ew
