/*
 * Runs the built invoke program as a separate process against a local HTTPS account API, pointing
 * it there through EW_DEV_CONNECT_TO. Each run prints one line: resolve or reject, then compact
 * JSON. The fixture's server certificate comes from the development CA in the fixtures folder. The
 * second test serves a certificate from the in-process test CA and expects the program to report
 * offline without the server seeing any request.
 */
#include <gtest/gtest.h>

#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace ew {
namespace {

using nlohmann::json;

// The development build reaches a local account API through EW_DEV_CONNECT_TO and trusts only the
// development CA, whose key is committed beside it for servers like this one.
class InvokeAccount : public ::testing::Test {
 protected:
  static test::HttpsServerOptions dev_ca_options() {
    const auto dev_ca = test::TestCa::from_pem(test::read_file(EW_FIXTURES_DIR "/dev-ca.pem"),
                                               test::read_file(EW_FIXTURES_DIR "/dev-ca.key"));
    test::HttpsServerOptions options;
    // One certificate covers both the API and the download host names.
    options.certificate = dev_ca.issue({test::kTestApiHost, test::kTestDownloadHost});
    return options;
  }

  // Members are built before SetUp runs, so the server's port is known when the variable is set.
  void SetUp() override { launcher.env.set("EW_DEV_CONNECT_TO", test::connect_to_port(api.port())); }

  test::HttpsServer api{dev_ca_options()};
  test::LauncherFixture launcher;
  const std::string invoke = EW_INVOKE_PATH;
};

TEST_F(InvokeAccount, RefreshAndSignInReachTheLocalAccountApi) {
  api.serve("/launcher/status", test::HttpReply::json({{"up", true}}));
  api.route("POST", "/launcher/signin", [](const test::HttpRequest& request) {
    const auto body = json::parse(request.body);
    if (body["password"] != "hunter2") return test::HttpReply::json({{"ok", false}, {"error", "wrong"}}, 401);
    return test::HttpReply::json(
        {{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"session", "dev-session"}});
  });

  // With no stored session the answer is signin with no offline flag, unlike the untrusted-CA run
  // below.
  auto result = test::run_program({invoke, "refresh"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "resolve {\"state\":\"signin\"}\n");

  // A wrong password gets a 401 carrying wrong, which is printed as a reject.
  result = test::run_program({invoke, "sign_in", R"({"name":" Ash ","password":"nope"})"});
  EXPECT_EQ(result.out, "reject \"wrong\"\n");

  result = test::run_program({invoke, "sign_in", R"({"name":" Ash ","password":"hunter2"})"});
  // Keys print in sorted order, and the session stays out of the answer but reaches launcher.json.
  EXPECT_EQ(result.out, "resolve {\"name\":\"Ash\",\"state\":\"open\"}\n");
  EXPECT_EQ(json::parse(test::read_file(launcher.home() / "launcher.json"))["session"], "dev-session");
  // The name " Ash " arrives trimmed.
  EXPECT_EQ(json::parse(api.requests().back().body)["name"], "Ash");
}

TEST_F(InvokeAccount, TheDevelopmentBuildTrustsNoOtherCa) {
  test::HttpsServerOptions options;  // a certificate from the in-process test CA
  test::HttpsServer stranger(options);
  launcher.env.set("EW_DEV_CONNECT_TO", test::connect_to_port(stranger.port()));
  const auto result = test::run_program({invoke, "refresh"});
  // The handshake fails, so refresh resolves as offline and the server records no request.
  EXPECT_EQ(result.out, "resolve {\"offline\":true,\"state\":\"signin\"}\n");
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace ew
