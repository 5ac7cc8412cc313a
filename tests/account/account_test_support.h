#pragma once

#include <string>

#include "core/config_parse.h"
#include "core/service_config.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/tcp_servers.h"
#include "support/test_files.h"

namespace ew::test {

// A scripted account API and a launcher that talks to it.
struct AccountWorld {
  explicit AccountWorld(Config config = {}) : launcher(std::move(config), api.service_config()) {}

  // The record as last saved, or nothing when nothing was saved.
  std::optional<Config> saved() const {
    const auto path = launcher.home() / "launcher.json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    return parse_config(read_file(path));
  }

  HttpsServer api;
  LauncherFixture launcher;
};

// A player signed in as Ash whose account has an e-mail address.
inline Config signed_in() {
  Config config;
  config.session = "s1";
  config.name = "Ash";
  config.email = "ash@example.test";
  config.email_known = true;
  return config;
}

// An answer labelled as JSON carrying exactly these bytes, well-formed or not.
inline HttpReply raw_json(int status, std::string body) {
  auto reply = HttpReply::text(status, std::move(body));
  reply.content_type = "application/json";
  return reply;
}

// A ServiceConfig whose hosts refuse every connection at once.
inline ServiceConfig unreachable_service() {
  std::uint16_t closed_port = 0;
  {
    SilentServer gone;
    closed_port = gone.port();
  }
  return test_service_config(closed_port, test_ca().cert_pem());
}

}  // namespace ew::test
