#include "net/http_failure.h"

#include <string>

namespace ew {
namespace {

std::string for_url(std::string_view phrase, std::string_view url) {
  return std::string(phrase) + " for url (" + std::string(url) + ")";
}

// Failures of the client's own setup rather than of the exchange with the server. Out of memory
// is not among them: curl reports a head line too long to hold with it.
bool is_build_failure(CURLcode code) {
  switch (code) {
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED: return true;
    default: return false;
  }
}

bool is_connection_or_timeout(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: return true;
    default: return false;
  }
}

}  // namespace

ClientFailure client_failure(CURLcode code, TransferStage stage, std::string_view url) {
  const bool offline_cause = is_connection_or_timeout(code);
  if (stage == TransferStage::body) {
    return {for_url("request or response body error", url), offline_cause, ClientPhrase::body};
  }
  if (is_build_failure(code)) return builder_failure(url);
  return {for_url("error sending request", url), offline_cause, ClientPhrase::sending};
}

ClientFailure builder_failure(std::string_view url) {
  return {for_url("builder error", url), false, ClientPhrase::builder};
}

ClientFailure redirect_failure(std::string_view url) {
  return {for_url("error following redirect", url), false, ClientPhrase::redirect};
}

}  // namespace ew
