/*
 * Checks that get_bytes can run on several threads at once against one local HTTPS server, each
 * thread fetching its own chunked body and getting back exactly those bytes and no others.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/get_bytes.h"
#include "net/net_error.h"
#include "support/https_server.h"

namespace ew {
namespace {

// Each transfer owns its client: transfers running at once share nothing and get their own body.
TEST(GetBytesInParallel, TransfersDoNotMixTheirBodies) {
  constexpr int kTransfers = 8;
  test::HttpsServer server;
  for (int i = 0; i < kTransfers; ++i) {
    // Body i is 100000 + i copies of the letter 'a' + i; transfer 3, for example, expects 100003
    // 'd's, so length and content both differ between transfers.
    auto reply = test::HttpReply::text(200, std::string(100000 + i, static_cast<char>('a' + i)));
    reply.chunked = true;
    reply.chunk_size = 3000;
    server.serve("/picture/" + std::to_string(i), reply);
  }
  const auto service = server.service_config();
  // Each slot starts out as a failure, so a slot that no thread wrote fails the ok() check below.
  std::vector<Result<std::string, NetError>> results(kTransfers, fail(NetError::other("not run")));
  std::vector<std::thread> threads;
  threads.reserve(kTransfers);
  for (int i = 0; i < kTransfers; ++i) {
    threads.emplace_back([&, i] {
      results[i] = get_bytes(service, "https://dl.emberwake.test/picture/" + std::to_string(i),
                             {std::chrono::seconds(20), 4194304});
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kTransfers; ++i) {
    ASSERT_TRUE(results[i].ok()) << net_error_text(results[i].error());
    EXPECT_EQ(*results[i], std::string(100000 + i, static_cast<char>('a' + i)));
  }
}

}  // namespace
}  // namespace ew
