// A folder with a pixbox.dat naming a pseudo-terminal as the port, and the
// real ggx program run in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pty_pair.h"

namespace ggx::testing {

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board.ok()) << "no pseudo-terminal";
    writeSettings("4", "50", "50", "100", "0");
  }

  void writeSettings(const std::string& panels, const std::string& f, const std::string& h,
                     const std::string& v, const std::string& r) {
    dir.write("pixbox.dat", board.slavePath() + ":\r\n" + panels + "\r\n" + f + "\r\n" + h +
                                "\r\n" + v + "\r\n" + r + "\r\n");
  }

  ChildResult ggx(const std::vector<std::string>& args, const std::string& keys = "",
                  double timeoutSeconds = 20) {
    return runChild(programPath("ggx").string(), args, dir.path(), keys, timeoutSeconds);
  }

  /// The console lines of a normal start-up with the settings of SetUp.
  std::string startUpLines() const {
    return "PIXBOX.DAT FOUND\r\nAttempting to open COM port" + board.slavePath() +
           ":\r\nCOM port OK (" + board.slavePath() +
           ":)\r\nF_delay= 50 H_delay= 50\r\nV_delay= 100 R_delay= 0\r\nNumber of Panels= 4\r\n";
  }

  PtyPair board;
  TempDir dir;
};

}  // namespace ggx::testing
