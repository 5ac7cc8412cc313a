#pragma once

namespace ew::test {

// Linked into a test program, unsupported_exchange.cpp stands in for the C library's renameat2:
// every call fails with this error, as on a file system or kernel without the exchange; with 0,
// calls go to the kernel.
extern int exchange_failure;
// How many renameat2 calls reached the stand-in, so a test sees that its path was taken.
extern int exchange_calls;

}  // namespace ew::test
