#pragma once

#include <string>

namespace ew {

// The servers the launcher talks to and what it trusts; compiled in, never read at run time.
struct ServiceConfig {
  std::string download_host;
  std::string api_host;
  std::string status_path;
  std::string session_path;
  std::string roots_pem;         // trusted root certificates, PEM
  std::string manifest_key_pem;  // Ed25519 public key of the update manifest, PEM
  std::string signing_domain;    // prefixed to the manifest body before verification
  std::string connect_to;        // development only: curl --connect-to entries, comma separated
};

const ServiceConfig& compiled_service_config();

}  // namespace ew
