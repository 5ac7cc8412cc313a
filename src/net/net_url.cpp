/*
 * Parses text with curl's URL API into a Url. The host is lower-cased and written back so that the
 * normalised text carries it. url_part copies and frees each part curl hands out, and
 * parse_failure_text turns curl's codes into short messages. is_download_url accepts only plain
 * https links to the configured download host.
 */
#include "net/net_url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <string>

#include "core/ascii.h"

namespace ew {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// A part of the URL, or nothing when it is absent.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // A part that is absent and a get that fails both yield nothing; curl's string is freed once
  // copied.
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::string parse_failure_text(CURLUcode code, std::string_view text) {
  switch (code) {
    case CURLUE_NO_HOST: return "empty host";
    case CURLUE_BAD_PORT_NUMBER: return "invalid port number";
    case CURLUE_BAD_SCHEME:
      // With no colon at all there is no scheme, so the input was a relative reference.
      if (text.find(':') == std::string_view::npos) return "relative URL without a base";
      break;
    default: break;
  }
  return curl_url_strerror(code);
}

}  // namespace

Result<Url, std::string> parse_url(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return fail(std::string("out of memory"));
  const std::string input(text);
  // Other schemes still parse here, so callers reject them by comparing the scheme.
  const auto code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(parse_failure_text(code, text));

  Url url;
  url.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
  url.host = ascii_lower(url_part(handle.get(), CURLUPART_HOST).value_or(""));
  if (url.host.empty()) return fail(std::string("empty host"));
  // Domains compare case-insensitively; the normalised text carries the lower-cased form.
  if (curl_url_set(handle.get(), CURLUPART_HOST, url.host.c_str(), 0) != CURLUE_OK)
    return fail(std::string("invalid host"));
  // With CURLU_NO_DEFAULT_PORT an explicit default port, such as 443 for https, reads as absent,
  // so port holds only a non-default one.
  if (auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    std::uint16_t number = 0;
    std::from_chars(port->data(), port->data() + port->size(), number);
    url.port = number;
  }
  url.user = url_part(handle.get(), CURLUPART_USER).value_or("");
  url.password = url_part(handle.get(), CURLUPART_PASSWORD);
  // The input text is used only if curl cannot render the whole URL.
  url.text = url_part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or(input);
  return url;
}

bool is_download_url(const ServiceConfig& service, std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return false;
  // Any non-default port, a user name or a password rejects the URL, even on the right host.
  return url->scheme == "https" && !url->host.empty() && ascii_iequal(url->host, service.download_host) &&
         !url->port && url->user.empty() && !url->password;
}

}  // namespace ew
