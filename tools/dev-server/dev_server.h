#pragma once

#include <memory>
#include <string>

#include "core/service_config.h"
#include "dev-server/account_api.h"
#include "dev-server/download_host.h"
#include "pki/certificate_authority.h"
#include "platform/result.h"

namespace ew::dev {

// What the development servers serve and how they prove who they are.
struct DevServerSetup {
  ServiceConfig service;  // the two host names and the account paths
  pki::Certificate certificate;
  std::vector<Account> accounts;
  HostedFiles download_files;
};

// The account API host and the download host on one HTTPS listener on 127.0.0.1, told apart by
// the Host header. Requests for anything else get 404.
class DevServer {
 public:
  explicit DevServer(DevServerSetup setup);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port); the port bound, or why not.
  Result<int, std::string> bind(int port);
  // Serves until stop() is called from another thread.
  void run();
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The EW_DEV_CONNECT_TO value that sends both hosts (port 443) to 127.0.0.1:port.
std::string connect_to_value(const ServiceConfig& service, int port);

}  // namespace ew::dev
