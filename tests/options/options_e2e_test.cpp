// The three companion programs read their command lines by the same rules:
// a value after "=" or as the next argument, a missing value refused rather
// than taken from the next option, and an unknown option or a bad value
// refused with status 2 and one line naming it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace ggx::testing {
namespace {

struct Case {
  std::string program;
  std::vector<std::string> args;
  int status;
  std::string errors;
};

TEST(CompanionOptions, OneSetOfRulesForAllThreePrograms) {
  const Case cases[] = {
      {"ggx-seq", {"pattern", "panels", "--frames=3", "-o", "a.seq"}, 0, ""},
      {"ggx-seq", {"pattern", "panels", "--frames", "3", "-o", "b.seq"}, 0, ""},
      {"ggx-seq",
       {"pattern", "panels", "--frames", "-o", "c.seq"},
       2,
       "ggx-seq: --frames needs a value\n"},
      {"ggx-seq",
       {"pattern", "panels", "--frame=3"},
       2,
       "ggx-seq: unknown option --frame=3 (ggx-seq --help lists the options)\n"},
      {"ggx-seq",
       {"fseq", "in.fseq", "-o", "out.seq", "--threshold=300"},
       2,
       "ggx-seq: bad threshold 300 (1 to 255)\n"},
      {"ggx-board", {"--panels=3", "--no-render", "--idle-exit=0.05"}, 0, ""},
      {"ggx-board",
       {"--panels=5", "--no-render"},
       2,
       "ggx-board: --panels wants a panel count from 1 to 4, not \"5\"\n"},
      {"ggx-board", {"--log", "--no-render"}, 2, "ggx-board: --log needs a value: a file name\n"},
      {"ggx-live",
       {"--bogus"},
       2,
       "ggx-live: unknown option --bogus (ggx-live --help lists the options)\n"},
      {"ggx-live", {"--config", "--help"}, 2, "ggx-live: --config needs a value\n"},
      {"ggx-live",
       {"--config=none.dat"},
       1,
       "ggx-live: cannot read none.dat: run ggx once to set up the port, or name the file with "
       "--config\n"},
      {"ggx-live", {"--universe", "-1"}, 2, "ggx-live: bad universe -1 (0 to 63999)\n"},
      // The rules to the letter: no file named "=x.seq", no flag with a value,
      // "--" ends the options, seconds in plain digits, an address checked
      // before any port is opened.
      {"ggx-seq",
       {"pattern", "panels", "-o=x.seq"},
       2,
       "ggx-seq: -o takes its value as the next argument (-o FILE), not after \"=\"\n"},
      {"ggx-seq",
       {"pattern", "panels", "-q=yes", "-o", "d.seq"},
       2,
       "ggx-seq: -q takes no value\n"},
      {"ggx-seq",
       {"pattern", "--", "--frames=3"},
       2,
       "ggx-seq: unknown pattern --frames=3 (see ggx-seq --help)\n"},
      {"ggx-board", {"--force=true", "--no-render"}, 2, "ggx-board: --force takes no value\n"},
      {"ggx-board", {"--no-render", "--", "x"}, 2, "ggx-board: unexpected argument x\n"},
      {"ggx-board",
       {"--idle-exit", "1e3"},
       2,
       "ggx-board: --idle-exit wants seconds from 0 to 1000000 in plain digits (2, 0.5), not "
       "\"1e3\"\n"},
      {"ggx-live",
       {"--listen", "999.1.1.1"},
       2,
       "ggx-live: bad --listen address \"999.1.1.1\" (an IPv4 address such as 192.168.1.20)\n"},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    const ChildResult result =
        runChild(programPath(c.program).string(), c.args, dir.path(), "", 30);
    EXPECT_EQ(result.exitStatus, c.status) << c.program << " " << c.args.front();
    EXPECT_EQ(result.errors, c.errors) << c.program << " " << c.args.front();
  }
  // Both spellings made the same file.
  EXPECT_EQ(dir.read("a.seq"), dir.read("b.seq"));
  EXPECT_FALSE(dir.exists("c.seq"));
  EXPECT_FALSE(dir.exists("=x.seq"));
  EXPECT_FALSE(dir.exists("d.seq"));
}

}  // namespace
}  // namespace ggx::testing
