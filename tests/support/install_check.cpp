/*
 * Asks the environment afresh on each call; even CI=false counts as set.
 */
#include "tests/support/install_check.h"

#include <cstdlib>
#include <cstring>

namespace pellux_test {

bool OnCI() {
  const char* ci = getenv("CI");
  return ci != nullptr && ci[0] != '\0' && strcmp(ci, "0") != 0;
}

}  // namespace pellux_test
