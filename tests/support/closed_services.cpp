// Every outside service of the tests' processes starts on a closed port of 127.0.0.1: a test that
// fakes some services and forgets one meets a refusal, never the public host. Fakes set their own
// variables over these (ScopedEnv restores these afterwards); the binaries the tests start inherit them.

#include <stdlib.h>

#include <string>

#include "net/outside_services.hpp"

namespace tg::test {
namespace {

const bool closed = [] {
  for (const auto& row : outside_services()) ::setenv(std::string(row.variable).c_str(), "http://127.0.0.1:9", 0);
  return true;
}();

}  // namespace
}  // namespace tg::test
