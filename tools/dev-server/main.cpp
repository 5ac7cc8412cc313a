// emberwake-dev-server [--port N]: the account API host and the download host of the development
// build on 127.0.0.1 (port 8443 unless given; 0 picks a free one). Prints the port and the
// EW_DEV_CONNECT_TO value that sends the launcher there, then serves until SIGINT or SIGTERM.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "dev-server/dev_server.h"

namespace {

using nlohmann::json;

constexpr int kDefaultPort = 8443;
constexpr int kUsage = 64;
constexpr int kFailed = 1;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<int> parse_port(int argc, char** argv) {
  if (argc == 1) return kDefaultPort;
  if (argc != 3 || std::string(argv[1]) != "--port") return std::nullopt;
  const std::string text = argv[2];
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string must_read(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) throw SetupError("cannot read " + path);
  return *bytes;
}

json must_parse(const std::string& path) {
  auto value = json::parse(must_read(path), nullptr, false);
  if (value.is_discarded()) throw SetupError(path + " is not JSON");
  return value;
}

template <class T>
T must(ew::Result<T, std::string> result, const std::string& what) {
  if (!result) throw SetupError(what + ": " + result.error());
  return std::move(*result);
}

ew::dev::DevServerSetup load_setup() {
  const std::string data = EW_DEV_SERVER_DIR;
  const std::string fixtures = EW_DEV_FIXTURES_DIR;
  ew::dev::DevServerSetup setup;
  setup.service = ew::compiled_service_config();
  const auto ca = ew::pki::CertificateAuthority::from_pem(must_read(fixtures + "/dev-ca.pem"),
                                                          must_read(fixtures + "/dev-ca.key"));
  setup.certificate = ca.issue({setup.service.download_host, setup.service.api_host});
  setup.accounts = must(ew::dev::parse_accounts(must_parse(data + "/accounts.json")), "accounts.json");
  setup.download_files = must(ew::dev::load_content(data + "/content"), "content");
  auto releases = must(ew::dev::release_files(must_parse(data + "/releases.json"), setup.service,
                                              must_read(fixtures + "/dev-manifest.key")),
                       "releases.json");
  setup.download_files.merge(releases);
  return setup;
}

}  // namespace

int main(int argc, char** argv) {
  const auto port = parse_port(argc, argv);
  if (!port) {
    std::cerr << "usage: emberwake-dev-server [--port N]\n";
    return kUsage;
  }
  // Stop signals are taken by sigwait below, never by the serving threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::optional<ew::dev::DevServer> server;
  try {
    server.emplace(load_setup());
  } catch (const std::exception& error) {
    std::cerr << "emberwake-dev-server: " << error.what() << "\n";
    return kFailed;
  }
  const auto bound = server->bind(*port);
  if (!bound) {
    std::cerr << "emberwake-dev-server: " << bound.error() << "\n";
    return kFailed;
  }
  const auto& service = ew::compiled_service_config();
  std::cout << "emberwake-dev-server: " << service.download_host << " and " << service.api_host
            << " on 127.0.0.1:" << *bound << "\n"
            << "EW_DEV_CONNECT_TO=" << ew::dev::connect_to_value(service, *bound)
            << std::endl;  // NOLINT(performance-avoid-endl): the script that started us waits for this line

  std::thread serving([&server] {
    server->run();
    ::kill(::getpid(), SIGTERM);  // the listener ended by itself: let main finish too
  });
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server->stop();
  serving.join();
  return 0;
}
