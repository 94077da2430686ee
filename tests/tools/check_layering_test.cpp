// The layering check over small planted trees and over the real one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/test_folders.h"

namespace {

// Runs the check-layering script as a child process on a folder and judges it by exit status and
// printed text. One test plants a single including file per case in a fresh temporary folder, the
// other passes the source root itself. Both go through the same helper, which merges standard
// error into the output so a failed expectation can print the script's whole report.
struct CheckRun {
  int status;
  std::string output;
};

CheckRun CheckLayering(const std::string& root) {
  std::string command =
      std::string(PELLUX_SOURCE_ROOT) + "/scripts/check-layering '" + root + "' 2>&1";
  CheckRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  // pclose gives a wait status, not an exit code, so it is unpacked here. A script ended by a
  // signal yields -1, the same as a pipe that never opened.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CheckLayeringTest, UpwardIncludesFailAndDownwardOnesPass) {
  struct Case {
    const char* file;
    const char* include;
    bool upward;
  } cases[] = {
      {"engine/support/a.cpp", "engine/render/scene.h", true},
      {"engine/filesystem/a.cpp", "engine/app/pellux_app.h", true},
      {"engine/entity/a.h", "engine/render/sprite.h", true},
      {"engine/entity/a.cpp", "engine/entity/ui/button.h", true},  // widgets sit above render
      {"engine/render/a.cpp", "engine/entity/ui/button.h", true},
      {"engine/sound/sound.cpp", "engine/entity/entity.h", true},  // sound sits below entities
      {"game/a.cpp", "client/sessions/game_session.h", true},
      {"engine/entity/a.cpp", "engine/sound/sound.h", false},
      {"engine/entity/ui/a.cpp", "engine/render/scene.h", false},
      {"engine/render/a.cpp", "engine/entity/entity.h", false},
      {"engine/app/a.cpp", "engine/entity/ui/button.h", false},
      {"client/app/a.cpp", "client/sessions/game_session.h", false},
      {"engine/support/a.cpp", "engine/support/xml.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
    std::string root = MakeTempFolder();
    // The quoted include comes second, which is why the expected message says ":2:". The included
    // header is never planted, so the verdict must come from the two paths alone.
    WriteFile(root + c.file, std::string("#include <vector>\n#include \"") + c.include + "\"\n");
    CheckRun run = CheckLayering(root);
    if (c.upward) {
      // Exactly 1, so a shell that cannot find the script (127) does not pass for a reported
      // violation.
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.output.find(std::string(c.file) + ":2: includes \"" + c.include + "\""),
                std::string::npos)
          << run.output;
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
    }
    RemoveTree(root);
  }
}

TEST(CheckLayeringTest, TheSourceTreeHoldsTheOrder) {
  CheckRun run = CheckLayering(PELLUX_SOURCE_ROOT);
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
