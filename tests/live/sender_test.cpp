// The latest-wins sender: changed panels only, nothing while the line or the
// driver's queue holds a frame, newer pictures replacing waiting ones; what
// the device does not take kept, never waited for; a stalled, hung-up or
// lost port; the refresh of an idle line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "link/panel_port.h"
#include "link/protocol.h"
#include "live/channel_store.h"
#include "live/frame_sender.h"
#include "support/fake_port.h"
#include "support/temp_dir.h"

namespace ggx::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

DisplayFrame frameWith(int y, int x) {
  DisplayFrame frame;
  lightDisplayPixel(frame, y, x);
  return frame;
}

std::vector<std::uint8_t> commandBytes(const MessageBuffer& messages) {
  // The command byte follows every marker; FrameLoad payloads never hold 0x7E.
  std::vector<std::uint8_t> commands;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (messages[i] == kMarker) commands.push_back(messages[i + 1]);
  }
  return commands;
}

TEST(ChangedPanelMessages, AllPanelsFirstThenOnlyTheChangedOnes) {
  const DisplayFrame first = frameWith(0, 0);
  EXPECT_EQ(commandBytes(changedPanelMessages(first, nullptr, 4)),
            (std::vector<std::uint8_t>{0xA5, 0x8D, 0xC5, 0x95}));
  const DisplayFrame second = frameWith(20, 60);  // panel 1 goes dark, panel 4 lights
  EXPECT_EQ(commandBytes(changedPanelMessages(second, &first, 4)),
            (std::vector<std::uint8_t>{0x8D, 0xC5}));
  EXPECT_TRUE(changedPanelMessages(second, &second, 4).empty());
  // Panels beyond the panel count are never sent.
  EXPECT_EQ(commandBytes(changedPanelMessages(second, &first, 2)),
            (std::vector<std::uint8_t>{0x8D}));
  // The messages are ggx's own FrameLoads.
  MessageBuffer expected;
  appendFrameLoad(expected, 1, second.panel(1));
  EXPECT_EQ(changedPanelMessages(second, &first, 1), expected);
}

class SenderTest : public ::testing::Test {
 protected:
  /// Services the sender every `step` from `from` until `until`.
  void serviceEvery(double step, double from, double until) {
    for (double now = from; now < until; now += step) sender.service(now);
  }

  /// A first picture written at 10 s, and the port lost writing the next at
  /// 20 s; it takes writes again from then on.
  void loseThePortAfterAPicture() {
    sender.offer(frameWith(0, 0));
    sender.service(10.0);
    port.writeError = "Input/output error";
    sender.offer(frameWith(20, 60));
    sender.service(20.0);
    port.writeError.clear();
  }

  testing::FakePort port;
  FrameSender sender{port, 4, 1000.0};
  std::vector<std::string> log;
};

TEST_F(SenderTest, WritesAWholeFrameInOneWriteWhenTheLineIsFree) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0], changedPanelMessages(frameWith(0, 0), nullptr, 4));
  EXPECT_EQ(sender.framesSent(), 1u);
  EXPECT_EQ(sender.nextServiceAt(), std::nullopt) << "nothing waits and no refresh is asked for";
}

TEST_F(SenderTest, NewestPictureWinsWhileTheLineIsBusy) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  const double busyFor = static_cast<double>(port.writes[0].size()) / 1000.0;
  sender.offer(frameWith(1, 1));
  sender.offer(frameWith(2, 2));
  sender.service(10.0 + busyFor / 2);
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_NEAR(*sender.nextServiceAt(), 10.0 + busyFor, 1e-9);
  sender.offer(frameWith(3, 3));
  sender.service(10.0 + busyFor);
  ASSERT_EQ(port.writes.size(), 2u);
  const DisplayFrame firstSent = frameWith(0, 0);
  EXPECT_EQ(port.writes[1], changedPanelMessages(frameWith(3, 3), &firstSent, 4));
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.framesDropped(), 2u);
}

/// A frame's channels kept for the sender: counts the pictures built of it.
class CountedSource final : public PictureSource {
 public:
  DisplayFrame picture() const override {
    ++built;
    return frame_;
  }
  std::uint64_t version() const override { return version_; }
  void set(const DisplayFrame& frame) {
    frame_ = frame;
    ++version_;
  }

  mutable int built = 0;

 private:
  DisplayFrame frame_;
  std::uint64_t version_ = 0;
};

TEST_F(SenderTest, AFrameOfferedAsItsSourceIsBuiltOnlyOnceTheLineIsFreeForIt) {
  CountedSource source;
  source.set(frameWith(0, 0));
  sender.offer(source);
  sender.service(10.0);
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(source.built, 1);
  const double busyFor = static_cast<double>(port.writes[0].size()) / 1000.0;

  // A flood while the line carries the first: nothing of it is built.
  for (int i = 1; i <= 100; ++i) {
    source.set(frameWith(i % 32, i % 96));
    sender.offer(source);
    sender.service(10.0 + busyFor * i / 200);
  }
  EXPECT_EQ(source.built, 1);
  sender.service(10.0 + busyFor);
  EXPECT_EQ(source.built, 2);
  ASSERT_EQ(port.writes.size(), 2u);
  const DisplayFrame first = frameWith(0, 0);
  EXPECT_EQ(port.writes[1], changedPanelMessages(frameWith(100 % 32, 100 % 96), &first, 4));
  EXPECT_EQ(sender.framesDropped(), 99u);

  // The same frame over and over (an unchanging scene) is no new picture and
  // no dropped one, whether the line is busy or free.
  const auto dropped = sender.framesDropped();
  sender.offer(source);
  sender.service(10.0 + busyFor * 1.5);
  for (int i = 0; i < 10; ++i) {
    sender.offer(source);
    sender.service(10.0 + busyFor * (2.5 + i));
  }
  EXPECT_EQ(sender.framesDropped(), dropped);
  EXPECT_EQ(source.built, 2);
  EXPECT_EQ(port.writes.size(), 2u);

  // A picture the device refuses is built once, however often it is offered the device.
  port.takes = 0;
  source.set(frameWith(31, 95));
  sender.offer(source);
  serviceEvery(0.01, 11.0, 11.5);
  EXPECT_EQ(source.built, 3);
  port.takes = testing::FakePort::kTakesAll;
  sender.service(11.6);
  EXPECT_EQ(port.writes.size(), 3u);
  EXPECT_EQ(source.built, 3);
}

TEST_F(SenderTest, AfterAStallTheSameFrameOfferedAgainGoesInFull) {
  CountedSource source;
  source.set(frameWith(0, 0));
  sender.offer(source);
  sender.service(10.0);
  port.takes = 0;
  source.set(frameWith(20, 60));
  sender.offer(source);
  serviceEvery(0.05, 10.5, 13.0);
  ASSERT_EQ(sender.portState(), PortState::Stalled);
  port.takes = testing::FakePort::kTakesAll;
  serviceEvery(0.05, 13.0, 14.0);  // the waiting frame goes, in full
  const std::size_t writes = port.writes.size();
  sender.offer(source);  // unchanged: nothing more to send
  serviceEvery(0.05, 14.0, 15.0);
  EXPECT_EQ(port.writes.size(), writes);
  EXPECT_EQ(port.writes.back(), changedPanelMessages(frameWith(20, 60), nullptr, 4));
}

TEST_F(SenderTest, TheDriverIsAskedOnlyOnceTheLineHasCarriedEverything) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  const double busyFor = static_cast<double>(port.writes[0].size()) / 1000.0;
  const int looksAtFirst = port.queueLooks;
  sender.offer(frameWith(1, 1));
  serviceEvery(0.001, 10.0, 10.0 + busyFor - 0.0005);
  EXPECT_EQ(port.queueLooks, looksAtFirst) << "each look is a system call";
  EXPECT_NEAR(sender.lagSeconds(10.0 + busyFor / 4), busyFor * 3 / 4, 1e-9);

  port.queued = 500;  // the driver holds more than the line's speed accounts for
  sender.service(10.0 + busyFor);
  EXPECT_EQ(port.queueLooks, looksAtFirst + 1);
  EXPECT_NEAR(*sender.nextServiceAt(), 10.0 + busyFor + 0.5, 1e-9);
  serviceEvery(0.01, 10.0 + busyFor, 10.0 + busyFor + 0.495);
  EXPECT_EQ(port.queueLooks, looksAtFirst + 1);
  EXPECT_EQ(port.writes.size(), 1u);
  port.queued = 0;
  sender.service(10.0 + busyFor + 0.5);
  EXPECT_EQ(port.writes.size(), 2u);
}

TEST_F(SenderTest, AnUnchangedPictureSendsNothing) {
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  sender.offer(frameWith(0, 0));
  sender.service(100.0);
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(sender.framesDropped(), 0u);
  EXPECT_EQ(port.queueLooks, 1) << "nor asks the driver for it";
}

TEST_F(SenderTest, WhatTheDeviceDidNotTakeGoesBeforeANewerPicture) {
  port.takes = 100;
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  EXPECT_EQ(sender.framesSent(), 0u);
  port.takes = testing::FakePort::kTakesAll;
  sender.offer(frameWith(20, 60));
  // The rest, once the line has carried the 100 bytes taken; then the newer picture.
  sender.service(10.05);
  EXPECT_EQ(port.writes.size(), 1u);
  sender.service(10.11);
  sender.service(11.0);
  const DisplayFrame first = frameWith(0, 0);
  MessageBuffer expected = changedPanelMessages(first, nullptr, 4);
  const MessageBuffer second = changedPanelMessages(frameWith(20, 60), &first, 4);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(port.bytes(), expected);
  EXPECT_EQ(port.writes.size(), 3u);
  EXPECT_EQ(sender.framesSent(), 2u);
}

TEST_F(SenderTest, ABoardThatStopsReadingIsStalledAndThenGetsTheNewestPictureInFull) {
  sender.reopenOnFailure("/dev/ttyUSB0:", [this](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(port.open({}));
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  port.takes = 0;
  sender.offer(frameWith(20, 60));
  serviceEvery(0.01, 10.5, 12.49);
  EXPECT_EQ(sender.portState(), PortState::Open);
  sender.offer(frameWith(5, 50));  // the newest, the refused one dropped
  serviceEvery(0.01, 12.49, 12.52);
  EXPECT_EQ(sender.portState(), PortState::Stalled);
  EXPECT_NEAR(sender.stalledFor(14.0), 3.5, 1e-9);
  // Refused offers are no busy loop: a few a second once stalled.
  serviceEvery(0.01, 12.52, 12.6);
  EXPECT_GT(*sender.nextServiceAt(), 12.75);
  const std::size_t writesBefore = port.writes.size();

  port.takes = 150;  // it reads again, slowly at first
  serviceEvery(0.05, 13.0, 14.0);
  EXPECT_EQ(sender.portState(), PortState::Open);
  port.takes = testing::FakePort::kTakesAll;
  serviceEvery(0.05, 14.0, 15.0);
  EXPECT_EQ(port.writes.size(), writesBefore + 2);
  const Bytes all = port.bytes();
  const MessageBuffer whole = changedPanelMessages(frameWith(5, 50), nullptr, 4);
  EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(whole.size()), all.end()), whole);
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.framesDropped(), 1u);
  EXPECT_EQ(port.discards, 0);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "port \"/dev/ttyUSB0:\" stalled: it has taken nothing for 2 s; still "
                     "receiving, the newest picture goes in full once it takes bytes",
                     "port \"/dev/ttyUSB0:\" takes bytes again"}));
}

TEST_F(SenderTest, AtStopWhatAStalledDeviceHoldsIsDropped) {
  ASSERT_TRUE(port.open({}));
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  sender.finish();
  EXPECT_EQ(port.discards, 0) << "a port that takes its bytes keeps the last picture";
  port.takes = 0;
  sender.offer(frameWith(20, 60));
  sender.service(11.0);
  sender.finish();
  EXPECT_EQ(port.discards, 1);
}

TEST_F(SenderTest, AnIdleLineGetsThePictureAgainInFullEveryRefresh) {
  sender.refreshEvery(1.0);
  EXPECT_EQ(sender.nextServiceAt(), std::nullopt) << "no picture yet, nothing to refresh";
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  sender.offer(frameWith(20, 60));
  sender.service(10.5);  // a change: only panels 1 and 4
  EXPECT_NEAR(*sender.nextServiceAt(), 11.5, 1e-9);
  serviceEvery(0.1, 10.6, 11.45);
  EXPECT_EQ(port.writes.size(), 2u);
  serviceEvery(0.25, 11.5, 13.6);  // at 11.5, 12.5 and 13.5
  ASSERT_EQ(port.writes.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(port.writes[i], changedPanelMessages(frameWith(20, 60), nullptr, 4)) << i;
  }
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.framesRefreshed(), 3u);
  EXPECT_EQ(sender.bytesWritten(), port.bytes().size());
  sender.refreshEvery(0);
  serviceEvery(0.25, 13.6, 20.0);
  EXPECT_EQ(port.writes.size(), 5u);
}

TEST_F(SenderTest, ABoardThatHangsUpIsLostWithoutAWriteLookingTwiceASecondAtMost) {
  sender.reopenOnFailure("/dev/ttyUSB0:", [this](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(port.open({}));
  sender.offer(frameWith(0, 0));
  serviceEvery(0.001, 10.0, 11.0);  // a busy loop: a thousand turns
  EXPECT_EQ(port.hangUpLooks, 2);
  port.hangUp = true;
  port.opensAllowed = [](const PortTarget&) { return false; };
  port.failure = {PortProblem::noSuchDevice, "/dev/ttyUSB0", "No such file or directory", {}};
  sender.service(11.01);
  EXPECT_EQ(sender.portState(), PortState::Lost);
  EXPECT_EQ(sender.portLost(), "the device hung up");
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(log.front().rfind(
                "port \"/dev/ttyUSB0:\" lost (the device hung up): still receiving, trying", 0),
            0u)
      << log.front();
}

TEST_F(SenderTest, ALostPortIsToldOnceRetriedAtAPaceAndGetsTheWholePictureBack) {
  sender.reopenOnFailure("/dev/ttyUSB0:", [this](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(port.open({}));
  sender.offer(frameWith(0, 0));
  sender.service(10.0);
  ASSERT_EQ(port.writes.size(), 1u);

  port.writeError = "Input/output error";
  sender.offer(frameWith(20, 60));
  sender.service(20.0);
  EXPECT_EQ(sender.framesSent(), 1u);  // the failed write counts nowhere
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(sender.portLost(), "Input/output error");
  EXPECT_EQ(sender.portState(), PortState::Lost);

  // Attempts no more often than ggx's own start-up retry, the reason given once.
  port.opensAllowed = [](const PortTarget&) { return false; };
  port.failure = {PortProblem::noSuchDevice, "/dev/ttyUSB0", "No such file or directory", {}};
  const std::size_t opensBefore = port.opens.size();
  for (int step = 0; step < 100; ++step) sender.service(20.0 + step * 0.01);
  EXPECT_EQ(port.opens.size() - opensBefore, 3u);  // at 20.25, 20.5 and 20.75
  EXPECT_NEAR(*sender.nextServiceAt(), 21.0, 1e-9);

  // Back again: the newest picture goes out in full, not only what changed.
  port.writeError.clear();
  port.opensAllowed = [](const PortTarget&) { return true; };
  sender.offer(frameWith(0, 0));
  sender.service(22.0);
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[1], changedPanelMessages(frameWith(0, 0), nullptr, 4));
  EXPECT_EQ(sender.framesSent(), 2u);
  EXPECT_EQ(sender.portLost(), "");
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "port \"/dev/ttyUSB0:\" lost (Input/output error): still receiving, trying the "
                "port again (a USB adapter is best named by its /dev/serial/by-id/ link: another "
                "adapter plugged in may take this name)",
                "port \"/dev/ttyUSB0:\" does not open yet: No such file or directory",
                "port \"/dev/ttyUSB0:\" open again: the picture sent in full"}));
}

// A board's pseudo-terminal number goes to the next terminal or board that
// asks: it is opened again only once the settings file names it anew.
TEST_F(SenderTest, ALostPseudoTerminalWaitsForTheSettingsFileToNameItAnew) {
  SettingsLook settings{true, {1, 7, true}, "/dev/pts/3:"};
  sender.reopenOnFailure(
      "/dev/pts/3:", [this](const std::string& line) { log.push_back(line); },
      [&settings] { return settings; }, "show.dat");
  port.pseudoTerminal = true;
  ASSERT_TRUE(port.open({}));
  loseThePortAfterAPicture();
  const std::size_t opensBefore = port.opens.size();

  // The board was killed: its file stays, naming the number it had.
  for (int step = 1; step <= 8; ++step) sender.service(20.0 + step * 0.25);
  settings = {false, {}, ""};  // gone
  for (int step = 9; step <= 12; ++step) sender.service(20.0 + step * 0.25);
  EXPECT_EQ(port.opens.size(), opensBefore);
  settings = {true, {1, 7, true}, "/dev/pts/3:"};  // a new board's file, with the same number
  sender.service(24.0);
  EXPECT_EQ(port.opens.size(), opensBefore + 1);
  EXPECT_EQ(sender.portLost(), "");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "port \"/dev/pts/3:\" lost (Input/output error): still receiving; a "
                     "pseudo-terminal is opened again only once show.dat names it anew, as a new "
                     "ggx-board --write-config does",
                     "port \"/dev/pts/3:\" open again: the picture sent in full"}));
}

TEST_F(SenderTest, AReopenedPortMustBeTheKindOfDeviceThatWasLost) {
  sender.reopenOnFailure("/dev/serial/by-id/usb-FTDI_A1-if00-port0:",
                         [this](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(port.open({}));
  loseThePortAfterAPicture();
  port.pseudoTerminal = true;  // the link now leads to a pseudo-terminal
  sender.service(20.25);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(sender.portLost(), "Input/output error");
  port.pseudoTerminal = false;  // the adapter is back
  sender.service(20.5);
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "port \"/dev/serial/by-id/usb-FTDI_A1-if00-port0:\" lost (Input/output error): "
                "still receiving, trying the port again",
                "port \"/dev/serial/by-id/usb-FTDI_A1-if00-port0:\" does not open yet: it is now "
                "a pseudo-terminal, not the serial line that was lost",
                "port \"/dev/serial/by-id/usb-FTDI_A1-if00-port0:\" open again: the picture sent "
                "in full"}));
}

TEST(PortReopenRule, APseudoTerminalIsTriedOnlyOnceTheFileHasGoneOrChangedAndNamesItAgain) {
  struct Case {
    const char* what;
    SettingsLook atLoss;
    std::vector<SettingsLook> then;  ///< each look after the loss
    std::vector<bool> mayTry;
  };
  const SettingsLook stale{true, {1, 7, true}, "/dev/pts/3:"};
  const SettingsLook replaced{true, {1, 8, true}, "/dev/pts/3:"};
  const SettingsLook gone{};
  const SettingsLook otherBoard{true, {1, 9, true}, "/dev/pts/4:"};
  const Case cases[] = {
      {"removed by its board, then written anew", gone, {gone, stale}, {false, true}},
      {"left behind, never changed", stale, {stale, stale}, {false, false}},
      {"replaced by another file", stale, {replaced}, {true}},
      {"now naming another board, then this one", stale, {otherBoard, stale}, {false, true}},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    SettingsLook now = c.atLoss;
    PortReopenRule rule("/dev/pts/3:", "pixbox.dat", [&now] { return now; });
    rule.lost(true);
    for (std::size_t i = 0; i < c.then.size(); ++i) {
      now = c.then[next++];
      EXPECT_EQ(rule.mayTry(), c.mayTry[i]) << c.what << " " << i;
    }
  }
  PortReopenRule blind("/dev/pts/3:", "pixbox.dat", {});
  blind.lost(true);
  EXPECT_FALSE(blind.mayTry()) << "without a look at the file, never";
}

TEST(PortReopenRule, ASerialLineIsTriedAtOnceAndANameOtherAdaptersMayTakeIsPointedOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM3:", ", trying the port again"},
      {"/dev/serial/by-id/usb-FTDI_A1-if00-port0:", ", trying the port again"},
      {"/dev/ttyUSB0:",
       ", trying the port again (a USB adapter is best named by its /dev/serial/by-id/ link: "
       "another adapter plugged in may take this name)"},
  };
  for (const auto& [name, told] : cases) {
    PortReopenRule rule(name, "pixbox.dat", {});
    EXPECT_EQ(rule.lost(false), told) << name;
    EXPECT_TRUE(rule.mayTry()) << name;
    EXPECT_EQ(rule.refusal(false), "") << name;
    EXPECT_NE(rule.refusal(true), "") << name;
  }
}

TEST(PortReopenRule, TheSettingsFileIsSeenAsItIsOnDisk) {
  const testing::ScopedWorkDir dir;
  const std::string path = (dir.path() / "pixbox.dat").string();
  EXPECT_FALSE(lookAtSettings(path).present);
  dir.write("pixbox.dat", "/dev/pts/3:\r\n4\r\n");
  const SettingsLook first = lookAtSettings(path);
  EXPECT_TRUE(first.present);
  EXPECT_EQ(first.portName, "/dev/pts/3:");
  // Written anew as the board writes it, under another name and renamed,
  // while the first is still there: another file.
  dir.write("pixbox.dat.part", "/dev/pts/3:\r\n4\r\n");
  std::filesystem::rename(dir.path() / "pixbox.dat.part", path);
  const SettingsLook second = lookAtSettings(path);
  EXPECT_TRUE(second.identity.known);
  EXPECT_FALSE(sameFile(first.identity, second.identity));
}

TEST(ChannelStore, UniversesFollowOneAnotherAtTheUniverseSize) {
  MatrixMapping mapping;
  mapping.channelsPerPixel = 3;  // 9216 channels: 19 universes of 510
  ChannelStore store(mapping, {5, 0});
  const auto universes = store.mappedUniverses();
  ASSERT_EQ(universes.size(), 19u);
  EXPECT_EQ(universes.front(), 5);
  EXPECT_EQ(universes.back(), 23);
  EXPECT_FALSE(store.mapsUniverse(4));
  EXPECT_FALSE(store.mapsUniverse(24));
  // Pixel 170 (the first of the second universe) is row 1, column 74.
  std::vector<std::uint8_t> slots(512, 0);
  slots[0] = 255;
  slots[510] = 255;  // past the universe size: not used
  EXPECT_TRUE(store.storeUniverse(6, slots));
  EXPECT_EQ(store.picture(), frameWith(1, 74));
  EXPECT_FALSE(store.storeUniverse(99, slots));
}

TEST(ChannelStore, SingleColourUniversesHold512AndTheStartChannelIsHonoured) {
  MatrixMapping mapping;
  mapping.startChannel = 600;
  ChannelStore store(mapping, {1, 0});
  EXPECT_FALSE(store.mapsUniverse(1));  // channels 1-512 lie before the model
  EXPECT_TRUE(store.mapsUniverse(2));
  std::vector<std::uint8_t> slots(512, 0);
  slots[600 - 512 - 1] = 200;
  store.storeUniverse(2, slots);
  EXPECT_EQ(store.picture(), frameWith(0, 0));
}

TEST(ChannelStore, HoldsTheModelsChannelsOnlyWhereverItStarts) {
  MatrixMapping mapping;
  mapping.startChannel = 1'000'000'000;
  ChannelStore store(mapping, {1, 0});
  const std::vector<std::uint8_t> lit{0, 255};
  EXPECT_TRUE(
      store.storeAt(1'000'000'000 - 2, lit));  // channel 999999999 (before it), then its first
  EXPECT_EQ(store.picture(), frameWith(0, 0));
  EXPECT_FALSE(store.storeAt(1'000'000'000 - 1 + 96 * 32, lit));  // just past its end
}

TEST(ChannelStore, DdpOffsetsCountFromChannelOne) {
  MatrixMapping mapping;
  ChannelStore store(mapping, {});
  const std::vector<std::uint8_t> lit{255};
  EXPECT_TRUE(store.storeAt(96 + 2, lit));
  EXPECT_EQ(store.picture(), frameWith(1, 2));
  EXPECT_FALSE(store.storeAt(96 * 32, lit));
  EXPECT_FALSE(store.storeAt(0xFFFFFFFFu, lit));
}

}  // namespace
}  // namespace ggx::live
