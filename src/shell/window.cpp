#include "core/diag.hpp"
#include "lib/run.hpp"

namespace tg {

int run_window(const AppContext&) {
  diag("the window is not available yet: use --stdio");
  return 1;
}

}  // namespace tg
