#include "common/dosfs.h"

#include <gtest/gtest.h>

#include "tests/common/store_fixture.h"

namespace gp {
namespace {

TEST(WildcardTest, MatchesWholeNamesIgnoringCase) {
  struct Case {
    const char *pattern;
    const char *name;
    bool match;
  };
  const Case cases[] = {
      {"u???????.ON", "u0000012.on", true},
      {"u???????.ON", "U0000012.ON", true},
      {"u???????.ON", "u000012.on", false},   // ? is exactly one character
      {"u???????.ON", "u0000012.onx", false}, // the whole name must match
      {"*.msg", "GP3077.MSG", true},
      {"*.msg", "GP3077.MSGX", false},
      {"*.tdp", "u0000001.tdp", true},
      {"*.*", "NOEXT", true},
      {"gpspydb.*", "GPSPYDB.001", true},
      {"gpspydb.*", "gpspydb", true}, // ".*" also takes a name without extension
      {"gpspydb.*", "gpspydbt.001", false},
      {"u0000012.*", "u0000012.sts", true},
      {"u0000012.*", "u0000013.sts", false},
      {"U00?????.*", "u0000012.rnk", true},
      {"MNU*.DAT", "mnu3.dat", true},
      {"maint.run", "MAINT.RUN", true},
      {"gperr~~~.~~~", "GPERR~~~.~~~", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(NamesTest, PerUserAndCanonicalSpellings) {
  EXPECT_EQ(userFileName(12, "sts"), "u0000012.sts");
  EXPECT_EQ(userFileName(29999, "RNK"), "u0029999.rnk");
  EXPECT_EQ(nodeFileName(3, "stt"), "n0000003.stt");
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"gp3077.usr", "GP3077.USR"},     {"Maint.Run", "MAINT.RUN"},
      {"GPBAK.USR", "gpbak.usr"},       {"gplast.mnt", "GPLAST.MNT"},
      {"gpgame.day", "GPGAME.DAY"},     {"U0000012.STS", "u0000012.sts"},
      {"N0000004.STT", "n0000004.stt"}, {"gpspydb.003", "GPSPYDB.003"},
      {"MyFile.Txt", "MyFile.Txt"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(canonicalName(c.in), c.out) << c.in;
  }
}

TEST(NamesTest, DosPathsBecomeLinuxPaths) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"F:\\FLAGS", "/FLAGS"},       {"c:\\bbs\\gp\\flags\\", "/bbs/gp/flags/"},
      {"F:FLAGS", "FLAGS"},          {"\\FLAGS", "/FLAGS"},
      {"flags\\node", "flags/node"}, {"/srv/bbs/flags", "/srv/bbs/flags"},
      {"../flags", "../flags"},      {"F:", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dosPathToLinux(c.in), c.out) << c.in;
  }
}

TEST(CaseInsensitiveFilesTest, ResolveTestRemoveRenameAndList) {
  testing::ScratchDir dir;
  testing::touch(dir.file("Gp3077.Usr"));
  testing::touch(dir.file("u0000001.ON"));
  testing::touch(dir.file("U0000002.on"));
  testing::touch(dir.file("u0000002.sts"));

  EXPECT_EQ(resolveName(dir.path(), "GP3077.USR"), "Gp3077.Usr");
  EXPECT_EQ(pathForName(dir.path(), "gp3077.usr"), dir.file("Gp3077.Usr"));
  // A file that does not exist gets the canonical spelling.
  EXPECT_EQ(pathForName(dir.path(), "gp3077.scr"), dir.file("GP3077.SCR"));
  EXPECT_TRUE(nameExists(dir.path(), "U0000001.on"));
  EXPECT_FALSE(nameExists(dir.path(), "u0000003.on"));

  EXPECT_EQ(matchingNames(dir.path(), "u???????.ON"),
            (std::vector<std::string>{"U0000002.on", "u0000001.ON"}));

  EXPECT_TRUE(renameName(dir.path(), "U0000002.STS", "U0000009.STS"));
  EXPECT_TRUE(testing::exists(dir.file("u0000009.sts")));
  EXPECT_FALSE(nameExists(dir.path(), "u0000002.sts"));
  EXPECT_FALSE(renameName(dir.path(), "u0000002.sts", "u0000010.sts"));

  EXPECT_TRUE(removeName(dir.path(), "U0000001.ON"));
  EXPECT_FALSE(removeName(dir.path(), "u0000001.on"));
  EXPECT_FALSE(resolveName(dir.path() + "/missing", "x").has_value());
}

} // namespace
} // namespace gp
