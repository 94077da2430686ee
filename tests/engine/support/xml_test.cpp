#include "engine/support/xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/platform/log.h"
#include "tests/support/test_folders.h"

namespace {

// The log lines written since `mark` (a PGetLogText size).
std::string LogSince(size_t mark) { return PGetLogText().substr(mark); }

TEST(DeviceFilterTest, PrefixesCountOnlyOnTheirDevices) {
  const char* kSkip = "SKIP_THIS";
  struct Case {
    const char* name;
    const char* onDevice[3];  // pc, tablet, phone
  } cases[] = {
      {"pc:font", {"font", kSkip, kSkip}},
      {"not_pc:font", {kSkip, "font", "font"}},
      {"tablet:font", {kSkip, "font", kSkip}},
      {"not_tablet:font", {"font", kSkip, "font"}},
      {"phone:font", {kSkip, kSkip, "font"}},
      {"not_phone:font", {"font", "font", kSkip}},
      // Only one prefix is removed.
      {"pc:not_pc:x", {"not_pc:x", kSkip, kSkip}},
      {"not_phone:phone:x", {"phone:x", "phone:x", kSkip}},
      // Not prefixes: no colon, other case, a prefix further in, nothing at all.
      {"pc", {"pc", "pc", "pc"}},
      {"PC:font", {"PC:font", "PC:font", "PC:font"}},
      {"xpc:font", {"xpc:font", "xpc:font", "xpc:font"}},
      {"pc:", {"", kSkip, kSkip}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    for (int device = 0; device < 3; ++device) {
      EXPECT_STREQ(ApplyDeviceFilter(c.name, device), c.onDevice[device])
          << c.name << " on device " << device;
    }
  }
}

TEST(DeviceFilterTest, NameHelpersFilterElementsAndAttributesOnThisDevice) {
  XML xml;
  ASSERT_TRUE(xml.Parse(
      "<pc:root not_pc:scale=\"1\" pc:width=\"2\" tablet:scale=\"3\" not_tablet:scale=\"4\">"
      "<pc:font/><not_phone:font/><not_pc:font/><phone:font/><pc/></pc:root>"));
  XMLNode* root = xml.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(XMLNodeNameIs(root, "root"));
  EXPECT_FALSE(XMLNodeNameIs(root, "pc:root"));

  std::string children;
  for (XMLNode* child = root->first_node(); child; child = child->next_sibling()) {
    children += XMLNodeName(child);
    children += ',';
  }
  EXPECT_EQ(children, "font,font,SKIP_THIS,SKIP_THIS,pc,");

  // Each attribute name counts on at most one kind of device, so a loader
  // looking for "scale" finds exactly one value here.
  std::string scales;
  int widths = 0;
  for (XMLAttr a : XMLAttributes(root)) {
    if (a.Is("scale")) scales += a.value;
    if (a.Is("width")) ++widths;
  }
  EXPECT_EQ(scales, "4");
  EXPECT_EQ(widths, 1);
  EXPECT_STREQ(XMLFindAttribute(root, "scale"), "4");
  EXPECT_STREQ(XMLFindAttribute(root, "width"), "2");
  EXPECT_EQ(XMLFindAttribute(root, "pc:width"), nullptr);
}

TEST(XMLAttributesTest, DocumentOrderFirstMatchAndSizes) {
  XML xml;
  ASSERT_TRUE(xml.Parse("<a x=\"1\" y=\"two\" x=\"3\" z=\"\"><b/></a>"));
  XMLNode* a = xml.GetRoot();
  std::string seen;
  for (XMLAttr attribute : XMLAttributes(a)) {
    seen += std::string(attribute.name) + "=" + attribute.value + ";";
  }
  EXPECT_EQ(seen, "x=1;y=two;x=3;z=;");
  EXPECT_FALSE(XMLAttributes(a).empty());
  EXPECT_TRUE(XMLAttributes(a->first_node()).empty());
  EXPECT_TRUE(XMLAttributes().empty());

  size_t size = 99;
  EXPECT_STREQ(XMLFindAttribute(a, "x", &size), "1");  // the first of two
  EXPECT_EQ(size, 1u);
  EXPECT_STREQ(XMLFindAttribute(a, "y", &size), "two");
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(XMLFindAttribute(a, "z", &size), "");
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(XMLFindAttribute(a, "w", &size), nullptr);
  EXPECT_EQ(size, 99u) << "untouched when there is no such attribute";
}

TEST(XMLTest, ParseErrorsCarryTheParserMessage) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"<root><child>text</child>", "unexpected end of data"},
      {"<root>", "unexpected end of data"},
      {"<root", "expected >"},
      {"<>", "expected element name"},
      {"plain text", "expected <"},
      {"<root a=1/>", "expected ' or \""},
      {"<root a/>", "expected ="},
      {"<root></root", "expected >"},
      {"<root>&#x110000;</root>", "invalid numeric character entity"},
  };
  for (const Case& c : cases) {
    XML xml;
    size_t mark = PGetLogText().size();
    EXPECT_FALSE(xml.Parse(c.text)) << c.text;
    std::string expected = std::string("Cannot parse XML: ") + c.message + ".";
    EXPECT_NE(LogSince(mark).find(expected), std::string::npos) << c.text << "\n" << LogSince(mark);
    // The half-parsed tree is gone.
    EXPECT_EQ(xml.GetRoot(), nullptr) << c.text;
  }
}

// The parser recurses per level: a deep file is refused before it runs out of
// stack (a 450 KB prefs.xml of open tags used to kill the program unseen).
TEST(XMLTest, NestingPastTheCapIsRefused) {
  auto nested = [](size_t levels, const std::string& open, const std::string& close) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += open;
    for (size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  const size_t cap = XML::kMaxDepth;
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  } cases[] = {
      {"at the cap", nested(cap, "<a>", "</a>"), true},
      {"one past the cap", nested(cap + 1, "<a>", "</a>"), false},
      {"open tags only", nested(100000, "<a>", ""), false},
      {"attributes holding brackets", nested(cap, "<a v='<b>' w=\">\">", "</a>"), true},
      // Siblings, empty elements, comments and sections do not nest.
      {"many siblings", "<r>" + nested(cap * 4, "<a/>", "") + "</r>", true},
      {"comments and sections",
       "<r>" + nested(cap * 2, "<!-- <x> --><![CDATA[<y>]]><?p <z>?>", "") + "</r>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XML xml;
    size_t mark = PGetLogText().size();
    EXPECT_EQ(xml.Parse(c.text.c_str()), c.parses);
    if (!c.parses) {
      EXPECT_NE(LogSince(mark).find("Cannot parse XML: elements nest deeper than 256 levels."),
                std::string::npos)
          << LogSince(mark);
      EXPECT_EQ(xml.GetRoot(), nullptr);
    }
  }
}

TEST(XMLTest, DefaultParseMode) {
  XML xml;
  ASSERT_TRUE(
      xml.Parse("\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE x><!-- note -->"
                "<root><once>&amp;lt;</once><refs>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xe9;</refs>"
                "<spaced>  a  b \t</spaced><mixed>first<b/>second</mixed>"
                "<open>closed by another name</shut><unknown>&nbsp;&</unknown></root>"));
  XMLNode* root = xml.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->name(), "root");
  EXPECT_EQ(root->next_sibling(), nullptr) << "comments and declarations make no nodes";

  struct Expect {
    const char* element;
    const char* value;
  } expects[] = {
      {"once", "&lt;"},  // a replacement is not replaced again
      {"refs", "<>&\"'AB\xC3\xA9"},
      {"spaced", "  a  b \t"},
      {"mixed", "first"},
      {"open", "closed by another name"},
      {"unknown", "&nbsp;&"},
  };
  for (const Expect& e : expects) {
    XMLNode* node = root->first_node(e.element);
    ASSERT_NE(node, nullptr) << e.element;
    EXPECT_STREQ(node->value(), e.value) << e.element;
  }
}

TEST(XMLTest, OwnershipAcrossParses) {
  XML xml;
  EXPECT_FALSE(xml.ParseInPlace(nullptr));
  EXPECT_FALSE(xml.Parse(static_cast<const char*>(nullptr)));
  EXPECT_EQ(xml.GetRoot(), nullptr);

  // Parse copies: the caller's text is not modified in place.
  const std::string original = "<a>x&amp;y</a>";
  std::string text = original;
  ASSERT_TRUE(xml.Parse(text.c_str()));
  EXPECT_EQ(text, original);
  EXPECT_STREQ(xml.GetRoot()->value(), "x&y");

  // A null text keeps the current document.
  EXPECT_FALSE(xml.ParseInPlace(nullptr));
  ASSERT_NE(xml.GetRoot(), nullptr);
  EXPECT_STREQ(xml.GetRoot()->name(), "a");

  // Taking ownership of malloc'd text; a later parse replaces the tree and
  // frees the earlier text (the sanitizer build checks the frees).
  char* owned = strdup("<b/>");
  ASSERT_TRUE(xml.ParseInPlace(owned));
  EXPECT_STREQ(xml.GetRoot()->name(), "b");
  EXPECT_EQ(xml.GetRoot()->next_sibling(), nullptr);
  EXPECT_FALSE(xml.ParseInPlace(strdup("<broken")));
  EXPECT_EQ(xml.GetRoot(), nullptr);

  // Many parses of one object: node memory beyond the inner block is pooled.
  std::string big = "<list>";
  for (int i = 0; i < 5000; ++i) big += "<item n=\"" + std::to_string(i) + "\"/>";
  big += "</list>";
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(xml.Parse(big.c_str()));
    int count = 0;
    for (XMLNode* n = xml.GetRoot()->first_node(); n; n = n->next_sibling()) ++count;
    EXPECT_EQ(count, 5000);
  }
}

using XMLFileTest = TestFolders;

TEST_F(XMLFileTest, ReadsUserFolderFirstThenInstallFolder) {
  WriteInstallFile("screens/menu.xml", "<install/>");
  WriteInstallFile("only_install.xml", "<install/>");
  WriteUserFile("screens/menu.xml", "<user/>");

  XML xml;
  ASSERT_TRUE(xml.ParseFile("screens/menu.xml"));
  EXPECT_STREQ(xml.GetRoot()->name(), "user");
  ASSERT_TRUE(xml.ParseFile("only_install.xml"));
  EXPECT_STREQ(xml.GetRoot()->name(), "install");
}

TEST_F(XMLFileTest, UnreadableAndBrokenFiles) {
  WriteUserFile("empty.xml", "");
  WriteUserFile("broken.xml", "<a><b></a>");
  std::filesystem::create_directories(m_user + "folder.xml");

  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"missing.xml", "Cannot parse XML from file 'missing.xml': unable to read file."},
      {"folder.xml", "Cannot parse XML from file 'folder.xml': unable to read file."},
      {"../outside.xml", "Cannot parse XML from file '../outside.xml': unable to read file."},
      {"broken.xml", "Cannot parse XML: unexpected end of data."},
  };
  for (const Case& c : cases) {
    XML xml;
    size_t mark = PGetLogText().size();
    EXPECT_FALSE(xml.ParseFile(c.path)) << c.path;
    EXPECT_NE(LogSince(mark).find(c.message), std::string::npos) << c.path << "\n"
                                                                 << LogSince(mark);
  }

  // An empty file is a document without elements, which is the caller's to judge.
  XML xml;
  EXPECT_TRUE(xml.ParseFile("empty.xml"));
  EXPECT_EQ(xml.GetRoot(), nullptr);
}

}  // namespace
