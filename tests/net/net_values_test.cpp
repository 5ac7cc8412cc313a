/*
 * Tests the small network value helpers: checking that a URL points at the configured download
 * host, parsing and normalising URLs, formatting NetError, mapping a client failure to a NetError,
 * and reading proxy settings from environment variables. Each test is driven by a table and
 * streams the input text with any failed expectation, so the failing row is named.
 */
#include <gtest/gtest.h>

#include "net/http_proxy.h"
#include "net/net_error.h"
#include "net/net_url.h"
#include "support/scoped_env.h"

namespace ew {
namespace {

// Builds a default config with only the download host set.
ServiceConfig download_host(std::string host) {
  ServiceConfig service;
  service.download_host = std::move(host);
  return service;
}

TEST(IsDownloadUrl, AcceptsOnlyHttpsOnTheDownloadHostWithoutPortOrUser) {
  const auto service = download_host("dl.emberwake.test");
  // Scheme and host match without regard to case, and an explicit :443 counts the same as no port.
  // Any other port is rejected, as is any user info, even one with only a password. Also rejected
  // are plain http, a subdomain, a lookalike prefix or suffix, a trailing dot, an IP address, and
  // relative, bare or empty text.
  const std::pair<const char*, bool> cases[] = {
      {"https://dl.emberwake.test/latest.json", true},
      {"https://DL.EMBERWAKE.TEST/x", true},
      {"HTTPS://Dl.Emberwake.Test/x", true},
      {"https://dl.emberwake.test:443/x", true},
      {"https://dl.emberwake.test/a/b?c=d#e", true},
      {"https://dl.emberwake.test", true},
      {"https://dl.emberwake.test:8443/x", false},
      {"https://dl.emberwake.test:80/x", false},
      {"https://user@dl.emberwake.test/x", false},
      {"https://user:pw@dl.emberwake.test/x", false},
      {"https://:pw@dl.emberwake.test/x", false},
      {"http://dl.emberwake.test/x", false},
      {"https://cdn.dl.emberwake.test/x", false},
      {"https://evil-dl.emberwake.test/x", false},
      {"https://dl.emberwake.test./x", false},
      {"https://dl.emberwake.test.evil/x", false},
      {"https://127.0.0.1/x", false},
      {"/latest.json", false},
      {"dl.emberwake.test/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_download_url(service, text), expected) << text;
}

TEST(ParseUrl, NormalisesSchemeHostAndDefaultPort) {
  // Scheme and host are lowercased, but path and query keep their case. The :443 default for https
  // is dropped, which leaves port empty.
  const auto url = parse_url("HTTPS://Api.Emberwake.TEST:443/Launcher/Status?q=A");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->text, "https://api.emberwake.test/Launcher/Status?q=A");
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "api.emberwake.test");
  EXPECT_FALSE(url->port.has_value());

  // A port other than the default is kept, and an empty path becomes "/" in the normalised text.
  const auto with_port = parse_url("https://h.test:8443");
  ASSERT_TRUE(with_port.ok());
  EXPECT_EQ(with_port->port, std::optional<std::uint16_t>(8443));
  EXPECT_EQ(with_port->text, "https://h.test:8443/");
}

TEST(ParseUrl, DescribesFaults) {
  // 99999 is outside the 16-bit port range, so it is reported as a fault and not accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"/relative/path", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://h.test:99999/", "invalid port number"},
  };
  for (const auto& [text, message] : cases) {
    const auto url = parse_url(text);
    ASSERT_FALSE(url.ok()) << text;
    EXPECT_EQ(url.error(), message) << text;
  }
}

TEST(NetErrorText, FormatsEachVariant) {
  EXPECT_EQ(net_error_text(NetError::offline("error sending request for url (https://h/)")),
            "offline: error sending request for url (https://h/)");
  // An empty message still leaves the space after the status code.
  EXPECT_EQ(net_error_text(NetError::http(404, "")), "http 404 ");
  EXPECT_EQ(net_error_text(NetError::http(401, "wrong")), "http 401 wrong");
  // An other error prints its text with no prefix.
  EXPECT_EQ(net_error_text(NetError::other("too big")), "too big");
}

TEST(NetErrorFromClient, OfflineForConnectionTimeOutOrSending) {
  // The boolean in each failure only matters for body errors: it alone makes a body error offline.
  // A sending error is offline whatever the flag, and redirect and builder errors are other.
  const struct {
    ClientFailure failure;
    NetError expected;
  } cases[] = {
      {{"error sending request for url (https://h/)", false, ClientPhrase::sending},
       NetError::offline("error sending request for url (https://h/)")},
      {{"request or response body error for url (https://h/)", true, ClientPhrase::body},
       NetError::offline("request or response body error for url (https://h/)")},
      {{"request or response body error for url (https://h/)", false, ClientPhrase::body},
       NetError::other("request or response body error for url (https://h/)")},
      {{"error following redirect for url (http://h/)", false, ClientPhrase::redirect},
       NetError::other("error following redirect for url (http://h/)")},
      {{"builder error for url (http://h/)", false, ClientPhrase::builder},
       NetError::other("builder error for url (http://h/)")},
      // The phrase decides, not the wording of the text.
      {{"could not send", false, ClientPhrase::sending}, NetError::offline("could not send")},
      {{"error sending request, said the body", false, ClientPhrase::body},
       NetError::other("error sending request, said the body")},
  };
  for (const auto& [failure, expected] : cases)
    EXPECT_EQ(net_error_from_client(failure), expected) << failure.text;
}

TEST(ProxyFromEnvironment, FollowsTheVariablesInOrder) {
  // Every variable the function may read is unset before each case, so the test process's own
  // environment cannot change a result.
  const char* const names[] = {"HTTPS_PROXY", "https_proxy",    "ALL_PROXY",  "all_proxy", "NO_PROXY",
                               "no_proxy",    "REQUEST_METHOD", "HTTP_PROXY", "http_proxy"};
  // The cases show the precedence. HTTPS_PROXY comes first, then https_proxy, ALL_PROXY and
  // all_proxy, and a variable set to empty is skipped. HTTP_PROXY and http_proxy are never used.
  // NO_PROXY wins over no_proxy. Any REQUEST_METHOD, even an empty one, clears both the proxy and
  // the no-proxy list.
  const struct {
    std::vector<std::pair<const char*, const char*>> env;
    ProxySettings expected;
  } cases[] = {
      {{}, {"", ""}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}},
       {"http://a:1", ""}},
      {{{"https_proxy", "http://b:1"}, {"ALL_PROXY", "http://c:1"}}, {"http://b:1", ""}},
      {{{"ALL_PROXY", "http://c:1"}, {"all_proxy", "http://d:1"}}, {"http://c:1", ""}},
      {{{"all_proxy", "socks5://d:1"}}, {"socks5://d:1", ""}},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://b:1"}}, {"http://b:1", ""}},
      {{{"HTTP_PROXY", "http://h:1"}, {"http_proxy", "http://h:1"}}, {"", ""}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"NO_PROXY", "x.test"}, {"no_proxy", "y.test"}},
       {"http://a:1", "x.test"}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"no_proxy", "y.test"}}, {"http://a:1", "y.test"}},
      {{{"HTTPS_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}}, {"", ""}},
      {{{"ALL_PROXY", "http://c:1"}, {"REQUEST_METHOD", ""}}, {"", ""}},
  };
  for (const auto& [env, expected] : cases) {
    test::ScopedEnv scoped;
    for (const char* name : names) scoped.unset(name);
    std::string shown;
    for (const auto& [name, value] : env) {
      scoped.set(name, value);
      // Collects the variables set for this case so that a failing row prints them.
      shown += std::string(name) + "=" + value + " ";
    }
    EXPECT_EQ(proxy_from_environment(), expected) << shown;
  }
}

}  // namespace
}  // namespace ew
