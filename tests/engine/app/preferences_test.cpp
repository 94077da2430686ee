#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/app/pellux_app.h"
#include "engine/platform/log.h"
#include "tests/support/minimal_app.h"
#include "tests/support/test_folders.h"

namespace {

using TestApp = MinimalApp;

class PrefsTest : public TestFolders {
 protected:
  std::string PrefsPath() const { return m_user + "prefs.xml"; }
  std::string UserPrefsText() const { return ReadWholeFile(PrefsPath()); }
  size_t LogMark() const { return PGetLogText().size(); }
  static std::string LogSince(size_t mark) { return PGetLogText().substr(mark); }
  static bool Logged(size_t mark, const std::string& text) {
    return LogSince(mark).find(text) != std::string::npos;
  }
  // Only the save's own file may be left in the user folder.
  std::string LeftoverFiles() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(m_user)) {
      std::string name = entry.path().filename().string();
      if (name != "prefs.xml") names += name + " ";
    }
    return names;
  }

  TestApp app;
};

TEST_F(PrefsTest, SavedFileHasTheDocumentedText) {
  app.SetPrefInt("master_volume", 80);
  app.SetPrefBool("music", false);
  app.SetPref("email", "a<b>&c@example.org");
  app.SetPref("Zeta", "upper case sorts first");
  app.SavePrefs();
  EXPECT_EQ(UserPrefsText(),
            "<prefs>\n"
            "\t<Zeta>upper case sorts first</Zeta>\n"
            "\t<email>a&lt;b&gt;&amp;c@example.org</email>\n"
            "\t<master_volume>80</master_volume>\n"
            "\t<music>false</music>\n"
            "</prefs>\n");

  // Setting changes memory only; the file follows on the next save.
  app.SetPref("music", "true");
  EXPECT_NE(UserPrefsText().find("<music>false</music>"), std::string::npos);
}

TEST_F(PrefsTest, SavedFileIsPrivateWhateverTheUmask) {
  WriteUserFile("prefs.xml", "<prefs><old>1</old></prefs>");
  chmod(PrefsPath().c_str(), 0644);
  mode_t previous = umask(0);
  app.SetPref("password", "0a1b2c");
  app.SavePrefs();
  umask(previous);

  struct stat info {};
  ASSERT_EQ(stat(PrefsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(LeftoverFiles(), "");
}

TEST_F(PrefsTest, ReadingRules) {
  struct Case {
    const char* file;
    std::map<std::string, std::string> expected;
  } cases[] = {
      // Leading whitespace goes, trailing whitespace stays; empty and blank
      // texts are not entries.
      {"<prefs>\n\t<wnd_width>  1280</wnd_width>\n\t<name>\r\n\tx </name>\n"
       "\t<music></music><show_names>  \t\r\n</show_names><fast_open_boxes/>\n</prefs>",
       {{"wnd_width", "1280"}, {"name", "x "}}},
      // The later element wins; a later empty one does not erase.
      {"<prefs><a>1</a><b>1</b><a>2</a><b> </b></prefs>", {{"a", "2"}, {"b", "1"}}},
      // Entity references decode once; the value is the first text; data
      // outside elements, comments and nested elements' own texts are no entries.
      {"<?xml version=\"1.0\"?><!-- saved --><prefs>loose<k>&amp;lt;&#65;&#x9;z<i>in</i>tail</k>"
       "<pc:dev>1</pc:dev></prefs>",
       {{"k", "&lt;A\tz"}, {"pc:dev", "1"}}},
      // The root name test honours device prefixes (this is a pc).
      {"<pc:prefs><a>1</a></pc:prefs>", {{"a", "1"}}},
      {"<not_pc:prefs><a>1</a></not_pc:prefs>", {}},
      {"<settings><a>1</a></settings>", {}},
      {"", {}},
      {"<prefs><a>1</a>", {}},
  };
  for (const Case& c : cases) {
    WriteUserFile("prefs.xml", c.file);
    app.SetPref("stale", "from before the load");
    app.LoadPrefs();
    EXPECT_EQ(app.Prefs(), c.expected) << c.file;
  }

  size_t mark = LogMark();
  WriteUserFile("prefs.xml", "<settings/>");
  app.LoadPrefs();
  EXPECT_TRUE(Logged(mark, "Root node is not <prefs> in prefs.xml."));
  mark = LogMark();
  WriteUserFile("prefs.xml", "");
  app.LoadPrefs();
  EXPECT_TRUE(Logged(mark, "Root node is not <prefs> in prefs.xml."));
}

TEST_F(PrefsTest, FirstStartAndInstallFolderCopy) {
  // No file anywhere: every reader gets its default.
  app.LoadPrefs();
  EXPECT_TRUE(app.Prefs().empty());
  EXPECT_EQ(app.GetPrefInt("master_volume", 100), 100);
  EXPECT_TRUE(app.GetPrefBool("music", true));
  EXPECT_EQ(app.GetPref("email", nullptr), "");
  EXPECT_EQ(app.GetPref("email", "none"), "none");

  // An installed copy is read when the user folder has none; the first save
  // creates the user's copy and leaves the installed one alone.
  const std::string installed = "<prefs><wnd_mode>1</wnd_mode></prefs>";
  WriteInstallFile("prefs.xml", installed);
  app.LoadPrefs();
  EXPECT_EQ(app.GetPrefInt("wnd_mode", 2), 1);
  app.SetPrefInt("master_volume", 55);
  app.SavePrefs();
  EXPECT_EQ(ReadWholeFile(m_install + "prefs.xml"), installed);
  app.LoadPrefs();
  EXPECT_EQ(app.Prefs(),
            (std::map<std::string, std::string>{{"master_volume", "55"}, {"wnd_mode", "1"}}));
}

TEST_F(PrefsTest, ValuesSurviveSaveAndLoadUnchanged) {
  // Every byte value but the terminator, starting with a non-blank (leading
  // whitespace is not kept by design), plus texts that look like markup.
  std::string everyByte = "x";
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::map<std::string, std::string> values = {
      {"every_byte", everyByte},
      {"controls", "a\x01\x02\x1f\tb\nc\r\n"},
      {"markup", "&amp;</prefs><x>]]><!--"},
      {"seenItems", "12,17,903"},
      {"tutorial_fail_count_3", "-7"},
  };
  for (const auto& [key, value] : values) app.SetPref(key.c_str(), value.c_str());
  app.SavePrefs();

  std::string text = UserPrefsText();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, values.size() + 2) << "every entry stays on its own line";

  TestApp reader;
  reader.LoadPrefs();
  EXPECT_EQ(reader.Prefs(), values);
}

TEST_F(PrefsTest, KeysThatCannotBeReadBackAreNotSaved) {
  app.SetPref("good", "1");
  for (const char* key : {"two words", "a/b", "a>b", "why?", "!doctype", "", "tab\tkey"}) {
    app.SetPref(key, "x");
  }
  size_t mark = LogMark();
  app.SavePrefs();
  EXPECT_TRUE(Logged(mark, "Preference key 'two words' is not an XML name; not saved."));

  TestApp reader;
  reader.LoadPrefs();
  EXPECT_EQ(reader.Prefs(), (std::map<std::string, std::string>{{"good", "1"}}));
  EXPECT_EQ(app.GetPref("two words", nullptr), "x") << "memory keeps what was set";
}

TEST_F(PrefsTest, NumberAndFlagReaders) {
  struct IntCase {
    const char* text;
    int32_t expected;
  } ints[] = {
      {"12", 12},
      {" \t12 ", 12},
      {"-5", -5},
      {"+7", 7},
      {"", -1},
      {"abc", -1},
      {"12ab", -1},
      {"-", -1},
      {"4294967297", 1},  // 2^32 + 1: only the low 32 bits count
      {"2147483648", INT32_MIN},
  };
  for (const IntCase& c : ints) {
    app.SetPref("n", c.text);
    EXPECT_EQ(app.GetPrefInt("n", -1), c.expected) << "'" << c.text << "'";
  }
  EXPECT_EQ(app.GetPrefInt("missing", 42), 42);
  app.SetPrefInt("n", INT32_MIN);
  EXPECT_EQ(app.GetPref("n", nullptr), "-2147483648");

  struct BoolCase {
    const char* text;
    bool expected;  // with the default true
  } bools[] = {
      {"true", true},  {"1", true},    {"", true},  // empty reads as the default
      {"TRUE", false}, {"yes", false}, {"0", false}, {"false", false}, {" true", false},
  };
  for (const BoolCase& c : bools) {
    app.SetPref("b", c.text);
    EXPECT_EQ(app.GetPrefBool("b", true), c.expected) << "'" << c.text << "'";
  }
  EXPECT_FALSE(app.GetPrefBool("missing", false));
  app.SetPrefBool("b", true);
  EXPECT_EQ(app.GetPref("b", nullptr), "true");
  app.SetPrefBool("b", false);
  EXPECT_EQ(app.GetPref("b", nullptr), "false");
}

// A failed save must leave the previous file exactly as it was and nothing
// else behind, and say so with the save error.
class PrefsFailedSaveTest : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    WriteUserFile("prefs.xml", kOld);
    app.LoadPrefs();
    app.SetPref("email", "new@example.org");
  }
  // The log names what failed and the system's reason; the player is to be
  // told once, however often the saves fail.
  void ExpectFailedSave(size_t mark, const std::string& reason) {
    EXPECT_TRUE(Logged(mark, "ERROR: Cannot save prefs.xml: " + reason + ".")) << LogSince(mark);
    EXPECT_EQ(app.GetPref("email", nullptr), "new@example.org") << "memory is unchanged";
    EXPECT_TRUE(app.GetPreferences().LastSaveFailed());
  }
  void ExpectToldOnce() {
    EXPECT_TRUE(app.GetPreferences().TakeSaveFailure());
    EXPECT_FALSE(app.GetPreferences().TakeSaveFailure());
  }
  static constexpr const char* kOld = "<prefs>\n\t<email>old@example.org</email>\n</prefs>\n";
};

TEST_F(PrefsFailedSaveTest, DiskFullWhileWriting) {
  // A file-size limit fails the writes the way a full disk does, even for
  // root. A short text fails only when the buffered stream is flushed and
  // closed, a long one already in the write.
  for (size_t padding : {200, 20000}) {
    app.SetPref("padding", std::string(padding, 'p').c_str());
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 64;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    size_t mark = LogMark();
    app.SavePrefs();
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, oldHandler);

    SCOPED_TRACE(padding);
    ExpectFailedSave(mark, "cannot write prefs.xml.tmp: File too large");
    EXPECT_EQ(UserPrefsText(), kOld);
    EXPECT_EQ(LeftoverFiles(), "");
  }
  ExpectToldOnce();
}

TEST_F(PrefsFailedSaveTest, ReplaceFails) {
  // rename() cannot put a file over a folder, whoever runs the test.
  std::filesystem::remove(PrefsPath());
  WriteUserFile("prefs.xml/keep", "kept");
  size_t mark = LogMark();
  app.SavePrefs();
  ExpectFailedSave(mark, "cannot move prefs.xml.tmp over prefs.xml: Is a directory");
  EXPECT_EQ(ReadWholeFile(PrefsPath() + "/keep"), "kept");
  EXPECT_EQ(LeftoverFiles(), "");
  ExpectToldOnce();
}

TEST_F(PrefsFailedSaveTest, TemporaryFileCannotBeCreated) {
  std::filesystem::create_directories(m_user + "prefs.xml.tmp/x");
  size_t mark = LogMark();
  app.SavePrefs();
  ExpectFailedSave(mark, "cannot open prefs.xml.tmp for writing: Is a directory");
  EXPECT_EQ(UserPrefsText(), kOld);
  // A later save that works clears the failure; a later failure is not told
  // again.
  std::filesystem::remove_all(m_user + "prefs.xml.tmp");
  EXPECT_TRUE(app.GetPreferences().Save());
  EXPECT_FALSE(app.GetPreferences().LastSaveFailed());
  std::filesystem::create_directories(m_user + "prefs.xml.tmp/x");
  EXPECT_FALSE(app.GetPreferences().Save());
  ExpectToldOnce();
}

// An unreadable file may hold the only key to an anonymous account: it is
// kept as prefs.xml.bad (one copy, the newest) instead of being overwritten
// by the next save, and the log says where it went.
TEST_F(PrefsTest, UnreadableFileIsKeptAsBad) {
  std::string deep;
  for (int i = 0; i < 70000; ++i) deep += "<p>";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"garbage", "\x01\x02 not xml <<"},
      {"cut", "<prefs>\n\t<session>anon-key</sess"},
      {"other root", "<settings><a>1</a></settings>"},
      {"deep", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUserFile("prefs.xml", c.text);
    size_t mark = LogMark();
    TestApp started;
    started.LoadPrefs();
    EXPECT_TRUE(Logged(mark, "Cannot read prefs.xml; it is kept as '" + m_user +
                                 "prefs.xml.bad' and the settings start anew."))
        << LogSince(mark);
    EXPECT_EQ(ReadWholeFile(m_user + "prefs.xml.bad"), c.text);
    EXPECT_TRUE(started.GetPreferences().GetAll().empty());
    started.SetPref("volume", "5");
    started.SavePrefs();
    EXPECT_EQ(ReadWholeFile(m_user + "prefs.xml.bad"), c.text);
  }
  // A missing file is the first start, nothing to keep.
  std::filesystem::remove(PrefsPath());
  std::filesystem::remove(m_user + "prefs.xml.bad");
  size_t mark = LogMark();
  TestApp first;
  first.LoadPrefs();
  EXPECT_FALSE(Logged(mark, "prefs.xml")) << LogSince(mark);
  EXPECT_FALSE(std::filesystem::exists(m_user + "prefs.xml.bad"));
}

TEST_F(PrefsFailedSaveTest, CrashBeforeTheReplaceKeepsTheOldFile) {
  // What a crash between writing and replacing leaves: the old file and a
  // partial temporary file with an open mode. The old file still loads, and
  // the next save writes over the leftover.
  WriteUserFile("prefs.xml.tmp", "<prefs>\n\t<email>half");
  chmod((m_user + "prefs.xml.tmp").c_str(), 0644);
  TestApp restarted;
  restarted.LoadPrefs();
  EXPECT_EQ(restarted.GetPref("email", nullptr), "old@example.org");

  restarted.SetPref("email", "after@example.org");
  restarted.SavePrefs();
  EXPECT_EQ(LeftoverFiles(), "");
  struct stat info {};
  ASSERT_EQ(stat(PrefsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  TestApp reader;
  reader.LoadPrefs();
  EXPECT_EQ(reader.GetPref("email", nullptr), "after@example.org");
}

}  // namespace
