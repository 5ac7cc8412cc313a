#pragma once

#include "pki/certificate_authority.h"

namespace ew::test {

using TestCa = pki::CertificateAuthority;
using TestCertificate = pki::Certificate;

// The process-wide test CA that HttpsServer's default certificate comes from.
const TestCa& test_ca();

}  // namespace ew::test
