/*
 * The CA is built once, on first use, and shared process-wide.
 */
#include "support/test_pki.h"

namespace ew::test {

const TestCa& test_ca() {
  static const TestCa ca;
  return ca;
}

}  // namespace ew::test
