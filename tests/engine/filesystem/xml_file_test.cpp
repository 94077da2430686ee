#include <gtest/gtest.h>

#include <string>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/support/xml.h"
#include "tests/support/test_folders.h"

namespace {

using XMLPackageTest = TestFolders;

TEST_F(XMLPackageTest, ParsesPackageFilesAndIsSilentAboutMissingOnes) {
  WriteInstallFile("screens.pak/menu.xml", "<screen name=\"menu\">a &amp; b</screen>");
  WriteInstallFile("screens.pak/broken.xml", "<screen>");
  Package package;
  ASSERT_TRUE(package.Open("screens.pak"));

  XML xml;
  ASSERT_TRUE(xml.Parse(&package, "menu.xml"));
  ASSERT_NE(xml.GetRoot(), nullptr);
  EXPECT_STREQ(xml.GetRoot()->name(), "screen");
  EXPECT_STREQ(xml.GetRoot()->value(), "a & b");
  EXPECT_STREQ(xml.GetRoot()->first_attribute("name")->value(), "menu");

  size_t mark = PGetLogText().size();
  EXPECT_FALSE(xml.Parse(&package, "missing.xml"));
  EXPECT_EQ(PGetLogText().substr(mark), "") << "a missing file is the loader's to report";
  EXPECT_FALSE(xml.Parse(static_cast<Package*>(nullptr), "menu.xml"));

  EXPECT_FALSE(xml.Parse(&package, "broken.xml"));
  EXPECT_NE(PGetLogText().substr(mark).find("Cannot parse XML: unexpected end of data."),
            std::string::npos);
}

}  // namespace
