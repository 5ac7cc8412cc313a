#include "core/http_failure.h"

#include <string>

namespace ew {
namespace {

std::string for_url(std::string_view phrase, std::string_view url) {
  return std::string(phrase) + " for url (" + std::string(url) + ")";
}

bool is_redirect_failure(CURLcode code) {
  // The request URL is checked before curl sees it, so a refused or malformed URL here came from
  // a redirect.
  return code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL ||
         code == CURLE_URL_MALFORMAT;
}

// Failures of the client itself rather than of the exchange with the server.
bool is_build_failure(CURLcode code) {
  switch (code) {
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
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
  if (stage == TransferStage::body) return {for_url("request or response body error", url), offline_cause};
  if (is_redirect_failure(code)) return {for_url("error following redirect", url), false};
  if (is_build_failure(code)) return {for_url("builder error", url), false};
  return {for_url("error sending request", url), offline_cause};
}

ClientFailure builder_failure(std::string_view url) { return {for_url("builder error", url), false}; }

}  // namespace ew
