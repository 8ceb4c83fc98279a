// The command parser: words, quotes, flags, and the errors of malformed
// commands (these need no device).
#include <gtest/gtest.h>

#include "zev/mci/command.h"
#include "zev/mci/mci.h"

namespace zev::mci {
namespace {

// Checks how a command line is split up. The verb comes out in lower case while the device and the
// words keep theirs, a quoted path becomes one word without its quotes, and "wait" and "notify"
// are left out of the words.
TEST(MciCommand, SplitsTheProgramsCommands) {
  struct Case {
    const char *text;
    const char *verb;
    const char *device;
    std::vector<std::string> words;
    bool wait;
  };
  const Case cases[] = {
      {"open new type waveaudio alias NewWav wait", "open", "new", {"type", "waveaudio", "alias", "NewWav"}, true},
      {"close NewWav wait", "close", "NewWav", {}, true},
      {"capability NewWAV can record", "capability", "NewWAV", {"can", "record"}, false},
      {"seek NewWAV to end", "seek", "NewWAV", {"to", "end"}, false},
      {"RECORD NewWAV", "record", "NewWAV", {}, false},
      {"save NewWAV \"/tmp/a dir/ZevObj.wav\" wait", "save", "NewWAV", {"/tmp/a dir/ZevObj.wav"}, true},
      {"  status\tNewWAV   mode wait  ", "status", "NewWAV", {"mode"}, true},
      {"open waveaudio wait", "open", "waveaudio", {}, true},
      {"play NewWav from 0 to 500 notify", "play", "NewWav", {"from", "0", "to", "500"}, false},
      {"put NewAVI destination at 53 54 156 116 wait", "put", "NewAVI", {"destination", "at", "53", "54", "156", "116"}, true},
      {"update NewAVI hdc 7 wait", "update", "NewAVI", {"hdc", "7"}, true},
      {"sysinfo digitalvideo name 1 open", "sysinfo", "digitalvideo", {"name", "1", "open"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Command command;
    // A command that does not parse ends the test here, since its fields would mean nothing; a
    // wrong field lets the rest go on.
    ASSERT_EQ(ParseCommand(c.text, command), kOk);
    EXPECT_EQ(command.verb, c.verb);
    EXPECT_EQ(command.device, c.device);
    EXPECT_EQ(command.words, c.words);
    EXPECT_EQ(command.wait, c.wait);
  }
}

// Goes through SendString, so the table covers errors from opening and looking up devices as well
// as from parsing. In an open, an unknown type gives kInvalidDeviceName, while videodisc and
// sequencer give kCannotLoadDriver.
TEST(MciCommand, MalformedCommandsGiveTheirErrors) {
  // The NotOpen and NewWav rows rely on no device being open under those names.
  const std::pair<const char *, uint32_t> cases[] = {
      {"", kMissingCommandString},
      {"   ", kMissingCommandString},
      {"fly NewWav", kUnrecognizedCommand},
      {"record", kMissingDeviceName},
      {"save NewWav \"unterminated", kMissingParameter},
      {"open waveaudio alias", kMissingParameter},
      {"open waveaudio colour red", kUnrecognizedKeyword},
      {"open nosuchtype wait", kInvalidDeviceName},
      {"open videodisc wait", kCannotLoadDriver},
      {"open /nonexistent/clip.avi type AVIVideo alias v", kFileNotFound},
      {"where NotOpen source max", kInvalidDeviceName},
      {"sysinfo sequencer quantity", kInvalidDeviceName},
      {"open new type sequencer alias x", kCannotLoadDriver},
      {"status NotOpen mode", kInvalidDeviceName},
      {"close NotOpen wait", kInvalidDeviceName},
      {"open /nonexistent/file.wav type waveaudio alias f", kFileNotFound},
  };
  for (const auto &[text, error] : cases) {
    SCOPED_TRACE(text);
    // Filled beforehand to show that a failing command empties the reply instead of leaving old
    // text in it.
    std::string reply = "stale";
    EXPECT_EQ(SendString(text, reply), error);
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(GetErrorString(error).empty());
  }
  // Success and an unknown number both give an empty text, so the text alone cannot tell them
  // apart.
  EXPECT_EQ(GetErrorString(kOk), "");
  EXPECT_EQ(GetErrorString(12345), "");
}

// The second pair shows that a mere prefix does not match.
TEST(MciCommand, WordsCompareIgnoringCase) {
  EXPECT_TRUE(SameWord("NewWav", "NEWWAV"));
  EXPECT_FALSE(SameWord("NewWav", "NewWa"));
}

}  // namespace
}  // namespace zev::mci
