#include "net/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/launcher_version.h"
#include "net/http_failure.h"
#include "net/http_proxy.h"

namespace ew {
namespace {

constexpr long kConnectTimeoutMs = 8000;
constexpr long kMaxRedirects = 10;
// CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_3, spelled so it converts cleanly.
constexpr long kTls12To13 =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | (static_cast<long>(CURL_SSLVERSION_TLSv1_3) << 16);

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool append(Slist& list, const std::string& entry) {
  curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
  if (grown == nullptr) return false;
  // curl appends in place and answers the same first item; only a new list changes hands.
  if (!list) list.reset(grown);
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

// "HOST:PORT:ADDR:PORT" entries separated by commas, as curl's --connect-to takes them.
bool append_connect_to(Slist& list, std::string_view entries) {
  while (!entries.empty()) {
    const auto comma = entries.find(',');
    const auto entry = trim_blanks(entries.substr(0, comma));
    if (!entry.empty() && !append(list, std::string(entry))) return false;
    entries.remove_prefix(comma == std::string_view::npos ? entries.size() : comma + 1);
  }
  return true;
}

bool iequal_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `reference` (a Location value) resolved against `base`, as curl resolves it when it follows.
std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  struct UrlFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  const std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string target(reference);
  if (curl_url_set(handle.get(), CURLUPART_URL, base.text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, target.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  auto resolved = parse_url(text);
  curl_free(text);
  if (!resolved) return std::nullopt;
  return std::move(resolved).value();
}

// The state of one exchange (one request and its answer), shared with curl's callbacks.
struct Exchange {
  CURL* easy;
  BodySink& sink;
  // NOLINTBEGIN(readability-redundant-member-init): GCC's -Wmissing-field-initializers asks for
  // the {} of the members that Exchange{handle, sink} leaves out.
  std::string location{};                 // of the head being read
  std::optional<std::string> redirect{};  // the final head asked to go there
  // NOLINTEND(readability-redundant-member-init)
  long redirect_status = 0;
  bool head_delivered = false;
  bool stopped = false;
};

// Sees every head line; interim 1xx heads are skipped, and a redirect ends the exchange at its
// head so that the transfer can follow it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    exchange.location.clear();
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;
    // A redirect without a target is a final answer, as it is for curl.
    if (is_redirect_status(status) && !exchange.location.empty()) {
      exchange.redirect = exchange.location;
      exchange.redirect_status = status;
      return 0;
    }
    exchange.head_delivered = true;
    if (!exchange.sink.take_status(static_cast<std::uint16_t>(status))) {
      exchange.stopped = true;
      return 0;
    }
  } else if (constexpr std::string_view kLocation = "location:"; iequal_prefix(line, kLocation)) {
    exchange.location = std::string(trim_blanks(line.substr(kLocation.size())));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!exchange.head_delivered) return length;
  if (!exchange.sink.take_chunk(std::string_view(data, length))) {
    exchange.stopped = true;
    return 0;
  }
  return length;
}

// Sets `handle` to send `body` as a POST, or a GET when there is none.
bool set_method(CURL* handle, std::optional<std::string_view> body, Slist& headers) {
  headers.reset();
  if (!body)
    return append(headers, "Accept: */*") && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  // "Expect:" keeps curl from waiting for a 100 Continue before it sends a larger body.
  // With the size set first, curl copies exactly that many bytes.
  return append(headers, "Accept: */*") && append(headers, "Content-Type: application/json") &&
         append(headers, "Expect:") &&
         curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) ==
             CURLE_OK &&
         // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the size is set just above
         curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body->data()) == CURLE_OK;
}

// Aims `handle` at one hop of the exchange, with what is left of the time.
bool set_hop(CURL* handle, const Url& url, const Slist& headers, std::chrono::milliseconds left,
             Exchange& exchange) {
  return curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
}

// How a hop that was not redirected ends.
std::optional<ClientFailure> hop_end(const Exchange& exchange, CURLcode code, std::string_view url) {
  if (exchange.stopped) return std::nullopt;
  if (exchange.head_delivered) {
    if (code == CURLE_OK) return std::nullopt;
    return client_failure(code, TransferStage::body, url);
  }
  // curl may end "well" without a final head (an interim 1xx and then the end of the stream).
  return client_failure(code == CURLE_OK ? CURLE_GOT_NOTHING : code, TransferStage::before_head, url);
}

// As browsers do, a POST sent on by 301, 302 or 303 goes on as a GET; 307 and 308 keep the body.
bool redirect_drops_body(long status) { return status == 301 || status == 302 || status == 303; }

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

struct HttpClient::Impl {
  std::unique_ptr<CURL, EasyFree> easy;
  Slist connect_to;
  std::chrono::milliseconds timeout{0};

  // `body` is sent as a POST; nothing: a GET.
  std::optional<ClientFailure> perform(Url url, std::optional<std::string_view> body, BodySink& sink);
};

// Redirects are followed here rather than by curl: only the five redirect statuses are followed,
// and a refused hop is told apart from a broken answer.
// NOLINTNEXTLINE(readability-make-member-function-const): it drives the curl handle it owns
std::optional<ClientFailure> HttpClient::Impl::perform(Url url, std::optional<std::string_view> body,
                                                       BodySink& sink) {
  if (url.scheme != "https") return builder_failure(url.text);
  CURL* handle = easy.get();
  Slist headers;
  if (!set_method(handle, body, headers)) return builder_failure(url.text);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (long redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return client_failure(CURLE_OPERATION_TIMEDOUT, TransferStage::before_head, url.text);
    Exchange exchange{handle, sink};
    if (!set_hop(handle, url, headers, left, exchange)) return builder_failure(url.text);
    const CURLcode code = curl_easy_perform(handle);
    if (!exchange.redirect) return hop_end(exchange, code, url.text);

    if (redirects == kMaxRedirects) return redirect_failure(url.text);
    auto next = resolve_url(url, *exchange.redirect);
    if (!next || next->scheme != "https") return redirect_failure(url.text);
    if (body && redirect_drops_body(exchange.redirect_status)) {
      body.reset();
      if (!set_method(handle, body, headers)) return builder_failure(next->text);
    }
    url = std::move(*next);
  }
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::optional<ClientFailure> HttpClient::get(const Url& url, BodySink& sink) {
  return impl_->perform(url, std::nullopt, sink);
}

std::optional<ClientFailure> HttpClient::post_json(const Url& url, std::string_view body, BodySink& sink) {
  return impl_->perform(url, body, sink);
}

Result<HttpClient, std::string> build_http_client(const ServiceConfig& service,
                                                  std::chrono::milliseconds timeout) {
  init_curl_once();
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->timeout = timeout;
  impl->easy.reset(curl_easy_init());
  if (!impl->easy) return fail(std::string("builder error"));
  if (!append_connect_to(impl->connect_to, service.connect_to)) return fail(std::string("builder error"));
  const auto proxy = proxy_from_environment();

  CURL* handle = impl->easy.get();
  const std::string user_agent = "EmberwakeLauncher/" + std::string(kLauncherVersion);
  std::string roots_pem = service.roots_pem;
  curl_blob roots{roots_pem.data(), roots_pem.size(), CURL_BLOB_COPY};
  const bool set =
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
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
