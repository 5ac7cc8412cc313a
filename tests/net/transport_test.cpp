/*
 * Exercises get_bytes and the client from build_http_client against local test servers: an HTTPS
 * server serving canned replies, raw TLS peers sending hand-written answers, silent servers and a
 * CONNECT proxy. Each test builds a service config that points the download host at a local port
 * and trusts a test CA. It then checks the returned body, or the exact NetError kind and text, and
 * often what the server received. Together the tests pin the request headers, the redirect rules,
 * the size and time limits, certificate trust and proxy use from the environment.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/launcher_version.h"
#include "net/get_bytes.h"
#include "net/http_client.h"
#include "net/net_error.h"
#include "support/https_server.h"
#include "support/scoped_env.h"
#include "support/tcp_servers.h"

namespace ew {

// Readable failures in assertion messages.
void PrintTo(const NetError& error, std::ostream* out) {
  *out << "NetError(" << net_error_text(error) << ")";
}

namespace {

using test::HttpReply;
using test::HttpRequest;
using test::HttpsServer;

// Ten seconds for ordinary fetches; the 400 ms of kShortTimeout keeps tests that expect a stall or
// a refusal quick. Both cap a body at 65536 bytes.
constexpr FetchLimits kLimits{std::chrono::seconds(10), 65536};
constexpr FetchLimits kShortTimeout{std::chrono::milliseconds(400), 65536};
const std::string kBase = "https://dl.emberwake.test";

TEST(GetBytes, SendsTheLaunchersRequestAndReturnsTheBodyAsSent) {
  HttpsServer server;
  // Compressed bytes must come back untouched: nothing asks for or undoes a content coding.
  const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  auto reply = HttpReply::text(200, gzip_bytes);
  reply.headers.emplace_back("Content-Encoding", "gzip");
  server.serve("/news/index.json", reply);
  auto hop = HttpReply::redirect("/news/index.json");
  // The cookie set on this hop must not come back on the followed request; the Cookie check below
  // shows that no cookie is kept between hops.
  hop.headers.emplace_back("Set-Cookie", "track=1; Path=/");
  server.serve("/start", hop);

  const auto body = get_bytes(server.service_config(), kBase + "/start", kLimits);
  ASSERT_TRUE(body.ok()) << net_error_text(body.error());
  EXPECT_EQ(*body, gzip_bytes);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "EmberwakeLauncher/" + std::string(kLauncherVersion));
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Host"), "dl.emberwake.test");
    EXPECT_FALSE(request.has_header("Accept-Encoding"));
    EXPECT_FALSE(request.has_header("Cookie"));
    EXPECT_TRUE(request.body.empty());
  }
  // Every ALPN offer must be http/1.1 alone. The emptiness check after the loop keeps it from
  // passing when no offer was recorded at all.
  for (const auto& offer : server.alpn_offers()) EXPECT_EQ(offer, std::vector<std::string>{"http/1.1"});
  EXPECT_FALSE(server.alpn_offers().empty());
}

// Exactly kMax bytes passes and kMax + 1 fails, both with Content-Length and chunked. kMax * 400 =
// 2,000,000 bytes sent in 1000-byte chunks must also fail with "too big".
TEST(GetBytes, EnforcesTheSizeLimitWhileStreaming) {
  constexpr std::size_t kMax = 5000;
  const struct {
    std::size_t size;
    bool chunked;
    bool accepted;
  } cases[] = {
      {kMax, false, true}, {kMax + 1, false, false}, {kMax, true, true},        {kMax + 1, true, false},
      {0, false, true},    {0, true, true},          {kMax * 400, true, false},
  };
  for (const auto& [size, chunked, accepted] : cases) {
    SCOPED_TRACE(std::to_string(size) + (chunked ? " chunked" : " with Content-Length"));
    // A fresh server for each case, so routes and recorded requests from earlier cases don't carry
    // over.
    HttpsServer server;
    auto reply = HttpReply::text(200, std::string(size, 'x'));
    reply.chunked = chunked;
    reply.chunk_size = 1000;
    server.serve("/body", reply);
    const auto body = get_bytes(server.service_config(), kBase + "/body", {std::chrono::seconds(10), kMax});
    if (accepted) {
      ASSERT_TRUE(body.ok()) << net_error_text(body.error());
      EXPECT_EQ(body->size(), size);
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error(), NetError::other("too big"));
    }
  }
}

// Any final status outside 2xx becomes NetError::http with empty text, whatever body the server
// sent. That includes 304 and redirects that have no usable target. The last check shows that the
// text form keeps a trailing space.
TEST(GetBytes, FinalStatusOutside2xxIsHttpWithEmptyText) {
  const struct {
    const char* name;
    HttpReply reply;
    std::uint16_t status;
  } cases[] = {
      {"not found", HttpReply::text(404, "missing page body"), 404},
      {"server error", HttpReply::text(503, ""), 503},
      {"redirect without a target", HttpReply::text(302, ""), 302},
      {"redirect with an empty target", HttpReply::redirect(""), 302},
      {"not modified", HttpReply::text(304, ""), 304},
      {"unauthorized", HttpReply::json({{"ok", false}}, 401), 401},
  };
  for (const auto& [name, reply, status] : cases) {
    SCOPED_TRACE(name);
    HttpsServer server;
    server.serve("/x", reply);
    const auto body = get_bytes(server.service_config(), kBase + "/x", kLimits);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), NetError::http(status, ""));
  }
  EXPECT_EQ(net_error_text(NetError::http(404, "")), "http 404 ");
}

// The chain /r/11 → /r/10 → … → /r/0 adds one redirect per hop. Starting at /r/10 needs exactly
// ten redirects; starting at /r/11 needs eleven, one past the limit.
TEST(GetBytes, FollowsTenRedirectsAndRefusesTheEleventh) {
  HttpsServer server;
  for (int hop = 1; hop <= 11; ++hop)
    server.serve("/r/" + std::to_string(hop), HttpReply::redirect("/r/" + std::to_string(hop - 1)));
  server.serve("/r/0", HttpReply::text(200, "arrived"));

  const auto ten = get_bytes(server.service_config(), kBase + "/r/10", kLimits);
  ASSERT_TRUE(ten.ok()) << net_error_text(ten.error());
  EXPECT_EQ(*ten, "arrived");

  const auto eleven = get_bytes(server.service_config(), kBase + "/r/11", kLimits);
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().kind, NetError::Kind::other);
  // Only the prefix is fixed; the rest of the message is not compared.
  EXPECT_TRUE(
      eleven.error().text.starts_with("error following redirect for url (https://dl.emberwake.test/r/"))
      << eleven.error().text;
}

// Only 301, 302, 303, 307 and 308 are followed. The other 3xx codes come back as an http error
// after a single request, so /to is never fetched.
TEST(GetBytes, FollowsOnlyTheFiveRedirectStatuses) {
  const struct {
    int status;
    bool followed;
  } cases[] = {
      {301, true},  {302, true},  {303, true},  {307, true},  {308, true},
      {300, false}, {304, false}, {305, false}, {306, false}, {399, false},
  };
  for (const auto& [status, followed] : cases) {
    SCOPED_TRACE(status);
    HttpsServer server;
    server.serve("/from", HttpReply::redirect("/to", status));
    server.serve("/to", HttpReply::text(200, "arrived"));
    const auto body = get_bytes(server.service_config(), kBase + "/from", kLimits);
    if (followed) {
      ASSERT_TRUE(body.ok()) << net_error_text(body.error());
      EXPECT_EQ(*body, "arrived");
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error(), NetError::http(static_cast<std::uint16_t>(status), ""));
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

// Through post_json, 301, 302 and 303 turn the follow-up into a GET with no body and no
// Content-Type. 307 and 308 resend the same JSON body with POST.
TEST(HttpClient, RedirectAfterPostKeepsTheMethodOnlyFor307And308) {
  const struct {
    int status;
    const char* method;
  } cases[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}, {308, "POST"}};
  for (const auto& [status, method] : cases) {
    SCOPED_TRACE(status);
    HttpsServer server;
    server.route("POST", "/from",
                 [status](const HttpRequest&) { return HttpReply::redirect("/to", status); });
    const auto arrived = [](const HttpRequest&) { return HttpReply::text(200, "arrived"); };
    server.route("POST", "/to", arrived);
    server.route("GET", "/to", arrived);
    auto client = build_http_client(server.service_config(), std::chrono::seconds(10));
    ASSERT_TRUE(client.ok());
    BufferSink sink(100);
    const auto failure = client->post_json(*parse_url(kBase + "/from"), R"({"a":1})", sink);
    ASSERT_FALSE(failure.has_value()) << failure->text;
    EXPECT_EQ(sink.body(), "arrived");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, method);
    EXPECT_EQ(requests[1].body, std::string(method) == "POST" ? R"({"a":1})" : "");
    EXPECT_EQ(requests[1].has_header("Content-Type"), std::string(method) == "POST");
  }
}

// A plain http target, an https URL with no host and a non-http scheme are all refused as redirect
// targets. Each gives the other kind, names the URL that redirected, and no further request is
// made.
TEST(GetBytes, RefusesRedirectTargetsItCannotFollow) {
  for (const char* target : {"http://dl.emberwake.test/x", "https://", "ftp://dl.emberwake.test/x"}) {
    SCOPED_TRACE(target);
    HttpsServer server;
    server.serve("/from", HttpReply::redirect(target, 301));
    const auto body = get_bytes(server.service_config(), kBase + "/from", kShortTimeout);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(),
              NetError::other("error following redirect for url (https://dl.emberwake.test/from)"));
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// The raw TLS peer answers with fixed bytes. Every unreadable head counts as offline with the
// sending-request text: no answer at all, an unknown version, a 1xx with no final status, a
// cut-off head, or a 300 KB header line. In every case exactly one request reached the peer.
TEST(GetBytes, AnswerHeadThatCannotBeReadIsOfflineWhileSending) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"nothing", ""},
      {"garbage", "hello there\r\n\r\n"},
      {"unknown HTTP version", "HTTP/1.5 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"a body with no head", "just a body, no status line at all"},
      {"an interim status and no final one", "HTTP/1.1 150 Interim\r\n\r\n"},
      {"a head cut short", "HTTP/1.1 200 OK\r\nContent-Le"},
      {"a 300 KB header line",
       "HTTP/1.1 200 OK\r\nX-Long: " + std::string(300000, 'a') + "\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    test::RawTlsPeer peer(answer);
    const auto service = test::test_service_config(peer.port(), test::test_ca().cert_pem());
    const auto body = get_bytes(service, kBase + "/x", kLimits);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), NetError::offline("error sending request for url (https://dl.emberwake.test/x)"));
    EXPECT_EQ(peer.requests(), 1);
  }
}

TEST(GetBytes, RefusesPlainHttpWithoutConnecting) {
  HttpsServer server;
  test::SilentServer plain;
  auto service = server.service_config();
  // This connect_to entry sends port 80 of the download host to a silent plain server. A
  // plain-HTTP attempt would then have somewhere to connect and would show up in accepted(), which
  // must stay at 0.
  service.connect_to += ",dl.emberwake.test:80:127.0.0.1:" + std::to_string(plain.port());
  server.serve("/to-http", HttpReply::redirect("http://dl.emberwake.test/x", 301));

  const auto direct = get_bytes(service, "http://dl.emberwake.test/x", kShortTimeout);
  ASSERT_FALSE(direct.ok());
  // A plain http URL fails while the request is being built, before any connection.
  EXPECT_EQ(direct.error(), NetError::other("builder error for url (http://dl.emberwake.test/x)"));

  const auto redirected = get_bytes(service, kBase + "/to-http", kShortTimeout);
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().kind, NetError::Kind::other);
  EXPECT_TRUE(redirected.error().text.starts_with("error following redirect for url ("))
      << redirected.error().text;
  EXPECT_EQ(plain.accepted(), 0);
}

// The URL parser's own message, here "empty host", is passed through as the other text.
TEST(GetBytes, UnparsableUrlIsOtherWithTheParsersText) {
  const auto body = get_bytes(test::HttpsServer().service_config(), "https://", kLimits);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), NetError::other("empty host"));
}

// The silent server accepts the connection but no answer head comes before the limit. That is
// offline with the sending text, and accepted() == 1 shows the connection was made.
TEST(GetBytes, TimeOutIsOfflineBeforeAndDuringTheBody) {
  test::SilentServer silent;
  const auto service = test::test_service_config(silent.port(), test::test_ca().cert_pem());
  const auto before_head = get_bytes(service, kBase + "/x", kShortTimeout);
  ASSERT_FALSE(before_head.ok());
  EXPECT_EQ(before_head.error(),
            NetError::offline("error sending request for url (https://dl.emberwake.test/x)"));
  EXPECT_EQ(silent.accepted(), 1);

  HttpsServer server;
  auto stalled = HttpReply::text(200, std::string(100, 'x'));
  // This reply stalls part-way (stall_after = 10), so the timeout fires during the body. The
  // result is offline with the body-error text, unlike the cut body in the next test, which is
  // other.
  stalled.stall_after = 10;
  server.serve("/stall", stalled);
  const auto in_body = get_bytes(server.service_config(), kBase + "/stall", kShortTimeout);
  ASSERT_FALSE(in_body.ok());
  EXPECT_EQ(in_body.error(),
            NetError::offline("request or response body error for url (https://dl.emberwake.test/stall)"));
}

TEST(GetBytes, BrokenBodyIsOther) {
  HttpsServer server;
  auto cut = HttpReply::text(200, std::string(100, 'x'));
  cut.cut_after = 10;
  server.serve("/cut", cut);
  const auto body = get_bytes(server.service_config(), kBase + "/cut", kLimits);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(),
            NetError::other("request or response body error for url (https://dl.emberwake.test/cut)"));
}

// An untrusted issuer, a certificate for another host name and a server limited to TLS 1.1 all
// fail the handshake. Each is offline with the sending text, and no request reaches the server.
TEST(GetBytes, RefusesServersItCannotTrust) {
  const test::TestCa stranger("Stranger CA");
  const struct {
    const char* name;
    test::HttpsServerOptions options;
  } cases[] = {
      {"untrusted CA", {stranger.issue({test::kTestDownloadHost}), 0x0303, 0x0304}},
      {"wrong host name", {test::test_ca().issue({"elsewhere.emberwake.test"}), 0x0303, 0x0304}},
      {"TLS 1.1 only", {std::nullopt, 0x0302, 0x0302}},
  };
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    HttpsServer server(options);
    server.serve("/x", HttpReply::text(200, "should not be read"));
    const auto body = get_bytes(server.service_config(), kBase + "/x", kLimits);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), NetError::offline("error sending request for url (https://dl.emberwake.test/x)"));
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST(GetBytes, TrustsOnlyTheConfiguredRoots) {
  HttpsServer server;
  server.serve("/x", HttpReply::text(200, "ok"));
  auto service = server.service_config();
  // The roots are replaced with an unrelated CA, so the server's certificate no longer chains to a
  // trusted root and the fetch fails as offline.
  service.roots_pem = test::TestCa("Unrelated CA").cert_pem();
  const auto body = get_bytes(service, kBase + "/x", kLimits);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().kind, NetError::Kind::offline);
}

TEST(GetBytes, RefusedConnectionIsOffline) {
  std::uint16_t closed_port = 0;
  {
    test::SilentServer gone;
    closed_port = gone.port();
  }
  const auto service = test::test_service_config(closed_port, test::test_ca().cert_pem());
  const auto body = get_bytes(service, kBase + "/x", kLimits);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), NetError::offline("error sending request for url (https://dl.emberwake.test/x)"));
}

TEST(GetBytes, UsesTheEnvironmentsProxyOnlyAsConfigured) {
  const char* const names[] = {"HTTPS_PROXY", "https_proxy",    "ALL_PROXY",  "all_proxy", "NO_PROXY",
                               "no_proxy",    "REQUEST_METHOD", "HTTP_PROXY", "http_proxy"};
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    bool through_proxy;
  } cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "PROXY"}}, true},
      {"all_proxy", {{"all_proxy", "PROXY"}}, true},
      {"http_proxy is not for https", {{"http_proxy", "PROXY"}, {"HTTP_PROXY", "PROXY"}}, false},
      {"NO_PROXY names the host", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "dl.emberwake.test"}}, false},
      {"no_proxy names the domain", {{"HTTPS_PROXY", "PROXY"}, {"no_proxy", "emberwake.test"}}, false},
      {"NO_PROXY names another host", {{"HTTPS_PROXY", "PROXY"}, {"NO_PROXY", "api.emberwake.test"}}, true},
      {"REQUEST_METHOD set", {{"HTTPS_PROXY", "PROXY"}, {"REQUEST_METHOD", "GET"}}, false},
  };
  // HTTPS_PROXY and all_proxy route through the proxy, and http_proxy is ignored for https.
  // NO_PROXY or no_proxy naming the host or a parent domain bypasses the proxy, while naming
  // another host does not. A set REQUEST_METHOD also disables it.
  HttpsServer server;
  server.serve("/x", HttpReply::text(200, "through"));
  for (const auto& [name, env, through_proxy] : cases) {
    SCOPED_TRACE(name);
    test::ConnectProxy proxy(server.port());
    test::ScopedEnv scoped;
    // Every proxy-related variable is unset first, so the surrounding environment cannot change
    // the outcome of a case.
    for (const char* variable : names) scoped.unset(variable);
    for (const auto& [variable, value] : env)
      scoped.set(variable, std::string(value) == "PROXY" ? proxy.url() : value);

    const auto body = get_bytes(server.service_config(), kBase + "/x", kLimits);
    ASSERT_TRUE(body.ok()) << net_error_text(body.error());
    EXPECT_EQ(*body, "through");
    // The body is the same either way. Only the proxy's recorded targets tell whether the fetch
    // went through it (one) or went direct (none).
    EXPECT_EQ(proxy.targets().size(), through_proxy ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ew
