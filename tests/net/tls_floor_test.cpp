// Runs in a process of its own: it widens this process's OpenSSL policy.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "net/get_bytes.h"
#include "net/net_error.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

// The protocol version a client with no version limits of its own agrees with the server on at
// 127.0.0.1:port; 0 when the handshake fails.
int handshake_version(std::uint16_t port) {
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                  SSL_CTX_free);
  const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int version = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      SSL_set_fd(ssl.get(), fd) == 1 && SSL_connect(ssl.get()) == 1) {
    version = SSL_version(ssl.get());
    SSL_shutdown(ssl.get());
  }
  ::close(fd);
  return version;
}

// Where the system's policy refuses TLS 1.1 (OpenSSL 3 does below security level 0), a server
// speaking only TLS 1.1 is refused whatever the client's own floor is. Here the policy is widened
// so that nothing but the client's floor stands between it and such a server.
TEST(TlsFloor, RefusesAServerThatOffersOnlyTls11WhereThePolicyAllowsIt) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  test::TempDir dir;
  test::write_file(dir / "legacy.cnf",
                   "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = legacy\n"
                   "[legacy]\nCipherString = DEFAULT:@SECLEVEL=0\nMinProtocol = TLSv1\n");
  ASSERT_GT(CONF_modules_load_file((dir / "legacy.cnf").c_str(), nullptr, 0), 0);

  test::HttpsServer server({std::nullopt, TLS1_1_VERSION, TLS1_1_VERSION});
  server.serve("/x", test::HttpReply::text(200, "should not be read"));
  ASSERT_EQ(handshake_version(server.port()), TLS1_1_VERSION);

  const auto body =
      get_bytes(server.service_config(), "https://dl.emberwake.test/x", {std::chrono::seconds(10), 65536});
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), NetError::offline("error sending request for url (https://dl.emberwake.test/x)"));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ew
