/*
 * Wraps one curl easy handle in a client that speaks only HTTPS. build_http_client applies the
 * fixed settings once: protocols, TLS range, compiled-in roots, proxy from the environment,
 * connect-to overrides and time-outs. get and post_json then set the method and headers before
 * Impl::perform runs the transfer. curl's header and body callbacks share a Transfer with perform;
 * they pick out the final answer among redirects, hand its status and then its body chunks to the
 * caller's sinks, and note when a sink asked to stop, so that stop is reported as success rather
 * than as curl's failure.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_failure.h"
#include "core/http_proxy.h"

namespace ew {
namespace {

constexpr char kUserAgent[] = "EmberwakeLauncher/0.2.0";
// Bounds only the connection; the whole request is bounded by the caller's timeout.
constexpr long kConnectTimeoutMs = 8000;
constexpr long kMaxRedirects = 10;
// CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_3, spelled so it converts cleanly.
constexpr long kTls12To13 =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | (static_cast<long>(CURL_SSLVERSION_TLSv1_3) << 16);

// curl's global setup runs once per process, before the first easy handle is made.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append returns the same head when the list is not empty. Resetting to that same
// pointer without releasing first would free the list just grown. On failure the old list stays
// owned and intact.
bool append(Slist& list, const std::string& entry) {
  curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

// Text made only of blanks gives an empty view.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

// "HOST:PORT:ADDR:PORT" entries separated by commas, as curl's --connect-to takes them.
bool append_connect_to(Slist& list, std::string_view entries) {
  // For "a:443:b:443, ,c:443:d:443" two entries are added; the blank middle one is skipped, and a
  // trailing comma adds nothing.
  while (!entries.empty()) {
    const auto comma = entries.find(',');
    const auto entry = trim_blanks(entries.substr(0, comma));
    if (!entry.empty() && !append(list, std::string(entry))) return false;
    entries.remove_prefix(comma == std::string_view::npos ? entries.size() : comma + 1);
  }
  return true;
}

// Only `text` is lowered, so `prefix` must already be lower case.
bool iequal_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    if (std::tolower(a) != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// The state of one transfer, shared with curl's callbacks.
struct Transfer {
  CURL* easy;
  const HttpClient::StatusSink& on_status;
  const HttpClient::ChunkSink& on_chunk;
  // Reset at each status line, so it describes only the answer whose head is being read.
  bool response_has_location = false;
  bool head_delivered = false;
  // Tells a stop asked for by a sink from a real failure, since curl reports both as an error.
  bool stopped = false;
};

// Sees every head line of every answer, redirects included; the final answer is the first whose
// head ends without curl going on to follow it (a 3xx with a Location).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // A status line starts each answer's head, redirects and interim answers included.
  if (line.starts_with("HTTP/")) {
    transfer.response_has_location = false;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx answers, such as 100 Continue, are never final.
    if (status < 200) return length;
    // curl follows this answer, so it is not final. For a 301 with a Location and then a 200,
    // on_status sees only 200. A 3xx without a Location is final.
    if (status >= 300 && status < 400 && transfer.response_has_location) return length;
    transfer.head_delivered = true;
    // Returning fewer bytes than given makes curl abort the transfer.
    if (!transfer.on_status(static_cast<std::uint16_t>(status))) {
      transfer.stopped = true;
      return 0;
    }
  } else if (constexpr std::string_view kLocation = "location:"; iequal_prefix(line, kLocation)) {
    // curl does not follow an empty Location either.
    transfer.response_has_location = !trim_blanks(line.substr(kLocation.size())).empty();
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Bodies of redirects and interim answers are read but dropped, because no head has been
  // delivered yet.
  if (!transfer.head_delivered) return length;
  if (!transfer.on_chunk(std::string_view(data, length))) {
    transfer.stopped = true;
    return 0;
  }
  return length;
}

}  // namespace

struct HttpClient::Impl {
  struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  // The handle is reused across calls, so options set by an earlier get or post stay on it unless
  // set again.
  std::unique_ptr<CURL, EasyFree> easy;
  // Kept here because curl keeps the list's pointer rather than copying it, so the list must live
  // as long as the handle.
  Slist connect_to;

  std::optional<ClientFailure> perform(const Url& url, const curl_slist* headers, const StatusSink& on_status,
                                       const ChunkSink& on_chunk);
};

std::optional<ClientFailure> HttpClient::Impl::perform(const Url& url, const curl_slist* headers,
                                                       const StatusSink& on_status,
                                                       const ChunkSink& on_chunk) {
  // Refused before curl sees it, which is why client_failure can take a refused URL as coming from
  // a redirect.
  if (url.scheme != "https") return builder_failure(url.text);
  CURL* handle = easy.get();
  // The callbacks' data points at this stack object, so both are set again on every call.
  Transfer transfer{handle, on_status, on_chunk};
  const bool set = curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str()) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (!set) return builder_failure(url.text);

  const CURLcode code = curl_easy_perform(handle);
  // A sink's stop ends curl with an error code, but it is the caller's wish and returns no
  // failure.
  if (code == CURLE_OK || transfer.stopped) return std::nullopt;
  char* effective = nullptr;
  // The effective URL is the last one reached after redirects, so the failure names where it
  // broke.
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string_view where = effective != nullptr ? std::string_view(effective) : url.text;
  // Once the final head was delivered, the failure is reported as a body error.
  return client_failure(code, transfer.head_delivered ? TransferStage::body : TransferStage::before_head,
                        where);
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::optional<ClientFailure> HttpClient::get(const Url& url, const StatusSink& on_status,
                                             const ChunkSink& on_chunk) {
  // The header list must outlive perform, which curl reads it during.
  Slist headers;
  if (!append(headers, "Accept: */*")) return builder_failure(url.text);
  // Switches the reused handle back to GET after any earlier post.
  if (curl_easy_setopt(impl_->easy.get(), CURLOPT_HTTPGET, 1L) != CURLE_OK) return builder_failure(url.text);
  return impl_->perform(url, headers.get(), on_status, on_chunk);
}

std::optional<ClientFailure> HttpClient::post_json(const Url& url, std::string_view body,
                                                   const StatusSink& on_status, const ChunkSink& on_chunk) {
  Slist headers;
  // "Expect:" keeps curl from waiting for a 100 Continue before it sends a larger body.
  if (!append(headers, "Accept: */*") || !append(headers, "Content-Type: application/json") ||
      !append(headers, "Expect:"))
    return builder_failure(url.text);
  CURL* handle = impl_->easy.get();
  // A NUL-terminated copy; curl copies exactly the size set just before, so embedded NULs survive
  // and this string may die afterwards.
  const std::string copy(body);
  const bool set = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(copy.size())) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, copy.c_str()) == CURLE_OK;
  if (!set) return builder_failure(url.text);
  return impl_->perform(url, headers.get(), on_status, on_chunk);
}

Result<HttpClient, std::string> build_http_client(const ServiceConfig& service,
                                                  std::chrono::milliseconds timeout) {
  // The easy handle is made only after the global setup.
  init_curl_once();
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->easy.reset(curl_easy_init());
  if (!impl->easy) return fail(std::string("builder error"));
  // Filled before the options are set, so CURLOPT_CONNECT_TO points at the final list. An empty
  // connect_to leaves the list null.
  if (!append_connect_to(impl->connect_to, service.connect_to)) return fail(std::string("builder error"));
  const auto proxy = proxy_from_environment();

  CURL* handle = impl->easy.get();
  // CURL_BLOB_COPY makes curl copy the roots, so this local may go when the function returns.
  std::string roots_pem = service.roots_pem;
  curl_blob roots{roots_pem.data(), roots_pem.size(), CURL_BLOB_COPY};
  // The && chain stops at the first option curl refuses, and the whole build then fails. Content
  // decoding is off, so chunks reach the sink as sent.
  const bool set =
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSLVERSION, kTls12To13) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      // Only the compiled-in roots: no bundle file, no certificate folder.
      curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &roots) == CURLE_OK &&
      // Set explicitly, even when empty, so curl reads no proxy variables of its own.
      curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECT_TO, impl->connect_to.get()) == CURLE_OK;
  if (!set) return fail(std::string("builder error"));
  return HttpClient(std::move(impl));
}

}  // namespace ew
