/*
 * Refuses the serve form: reports through diag and returns 1.
 */
#include "core/diag.hpp"
#include "lib/run.hpp"

namespace tg {

int run_serve(const AppContext&, std::uint16_t) {
  diag("the --serve form is not available yet");
  return 1;
}

}  // namespace tg
