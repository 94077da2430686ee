#include <gtest/gtest.h>

#include <string>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/support/json.h"
#include "tests/support/test_folders.h"

namespace {

using JsonPackageTest = TestFolders;

TEST_F(JsonPackageTest, ParsesPackageFilesAndIsSilentAboutMissingOnes) {
  WriteInstallFile("data.pak/pak_version", "1\n");
  WriteInstallFile("data.pak/hero.json", "{\"name\": \"Ada\", \"level\": 3}");
  Package package;
  ASSERT_TRUE(package.Open("data.pak"));

  Json hero;
  ASSERT_TRUE(hero.parsePackageFile(&package, "hero.json"));
  EXPECT_STREQ(hero.get("name").asString(), "Ada");
  EXPECT_EQ(hero.get("level").asInt64(), 3);

  size_t mark = PGetLogText().size();
  EXPECT_FALSE(Json().parsePackageFile(&package, "missing.json"));
  EXPECT_FALSE(Json().parsePackageFile(nullptr, "hero.json"));
  EXPECT_EQ(PGetLogText().substr(mark), "");
}

}  // namespace
