#pragma once

#include <openssl/ssl.h>

#include "pki/certificate_authority.h"

namespace ew::pki {

// Makes a TLS server context present `certificate`; false when OpenSSL refuses its PEM.
bool use_certificate(SSL_CTX& context, const Certificate& certificate);

}  // namespace ew::pki
