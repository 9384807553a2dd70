/*
 * Tests how setting values are read, refused and described, and which default is taken when none
 * is given. The first three tests walk tables of literal values, tracing the current row so that a
 * failure names it. The fixture lets two files in a temporary folder play the printer devices,
 * which makes the order of choice testable on a machine without a printer. The last test uses the
 * real device paths instead and works out its expected answer from the machine it runs on.
 */
#include "lpt1/lpt1_setting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/outside_text.h"

namespace lpt1 {
namespace {

using Kind = Lpt1Setting::Kind;

// Fields not named keep their defaults, and the comparison of settings covers every field, so a
// stray host, port or queue in a parsed path fails the test.
Lpt1Setting pathSetting(std::string path) {
  return {.kind = Kind::kPath, .path = std::move(path)};
}

// The port has no default here: rows whose value names none must spell out 9100, which pins the
// value of kAppSocketPort.
Lpt1Setting socketSetting(std::string host, std::uint16_t port) {
  return {.kind = Kind::kSocket, .host = std::move(host), .port = port};
}

Lpt1Setting cupsSetting(std::string queue) {
  return {.kind = Kind::kCups, .queue = std::move(queue)};
}

TEST(Lpt1SettingTest, ReadsEveryFormItTakes) {
  // The rows include both ends of the port range, 1 and 65535, schemes in other cases, a path with
  // a blank inside, and "./a:b", whose colon does not make it a scheme because of the leading dot.
  const struct {
    const char* value;
    Lpt1Setting expected;
  } cases[] = {
      {"/dev/usb/lp0", pathSetting("/dev/usb/lp0")},
      {"/dev/lp1", pathSetting("/dev/lp1")},
      {"labels.prn", pathSetting("labels.prn")},
      {"/tmp/label fifo", pathSetting("/tmp/label fifo")},
      {"./a:b", pathSetting("./a:b")},
      {"socket://printer", socketSetting("printer", 9100)},
      {"socket://printer.example.com:9101", socketSetting("printer.example.com", 9101)},
      {"socket://10.0.0.7:1", socketSetting("10.0.0.7", 1)},
      {"socket://10.0.0.7:65535", socketSetting("10.0.0.7", 65535)},
      {"socket://[::1]", socketSetting("::1", 9100)},
      {"socket://[fe80::1%eth0]:9102", socketSetting("fe80::1%eth0", 9102)},
      {"SOCKET://printer", socketSetting("printer", 9100)},
      {"cups:", cupsSetting("")},
      {"cups:labels", cupsSetting("labels")},
      {"cups:labels@server", cupsSetting("labels@server")},
      {"Cups:labels", cupsSetting("labels")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto parsed = parseLpt1Setting(c.value);
    // This must be an ASSERT: after a mere EXPECT, the std::get below would throw on a refusal.
    // The streamed refusal is read only when the assertion fails, which is when it exists.
    ASSERT_TRUE(std::holds_alternative<Lpt1Setting>(parsed))
        << std::get<platform::Refusal>(parsed).words;
    const Lpt1Setting& setting = std::get<Lpt1Setting>(parsed);
    EXPECT_EQ(setting, c.expected);
    // The description is a value that means the same setting.
    const std::string described = describeLpt1Setting(setting);
    const auto again = parseLpt1Setting(described.c_str());
    ASSERT_TRUE(std::holds_alternative<Lpt1Setting>(again)) << described;
    EXPECT_EQ(std::get<Lpt1Setting>(again), setting) << described;
  }
}

// Checking a fragment of the reason, not just that there is a refusal, shows that each value is
// stopped by the intended check.
TEST(Lpt1SettingTest, RefusesValuesThatCannotMeanAnything) {
  // The port rows fail at different steps: 0 and 65536 parse but lie just outside the range,
  // 99999999999 overflows during parsing, "91x" leaves text over, and "+91" and the empty port
  // give no number at all.
  const struct {
    const char* value;
    std::string_view reason;
  } cases[] = {
      {"", "empty"},
      {"http://printer/labels", "unknown scheme \"http\""},
      {"ipp://printer", "unknown scheme \"ipp\""},
      {"file:///tmp/x", "unknown scheme \"file\""},
      {"socket://", "needs a host"},
      {"socket://:9100", "needs a host"},
      {"socket://[]:9100", "needs a host"},
      {"socket://printer:0", "port must be a number from 1 to 65535"},
      {"socket://printer:65536", "port must be a number from 1 to 65535"},
      {"socket://printer:99999999999", "port must be a number from 1 to 65535"},
      {"socket://printer:abc", "port must be a number from 1 to 65535"},
      {"socket://printer:91x", "port must be a number from 1 to 65535"},
      {"socket://printer:+91", "port must be a number from 1 to 65535"},
      {"socket://printer:", "port must be a number from 1 to 65535"},
      {"socket://printer/queue", "not a host name or address"},
      {"socket://user@printer", "not a host name or address"},
      {"socket://::1", "in brackets"},
      {"socket://[::1", "closing \"]\""},
      {"socket://[::1]9100", "only \":PORT\" may follow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto parsed = parseLpt1Setting(c.value);
    ASSERT_TRUE(std::holds_alternative<platform::Refusal>(parsed));
    const std::string& message = std::get<platform::Refusal>(parsed).words;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // These values hold no control bytes, so they are expected in the message exactly as given;
    // escaped values have their own test below.
    EXPECT_NE(message.find(std::string("BCLBL_LPT1=\"") + c.value + "\""), std::string::npos)
        << message;
    // The same value given with a command-line option is named by that option alone.
    const auto optionParsed = parseLpt1Setting(c.value, "-o");
    ASSERT_TRUE(std::holds_alternative<platform::Refusal>(optionParsed));
    const std::string& optionMessage = std::get<platform::Refusal>(optionParsed).words;
    // Unlike the fragment checks, this one is anchored at the start, so nothing may come before
    // the option's name.
    EXPECT_TRUE(optionMessage.starts_with(std::string("-o '") + c.value + "': ")) << optionMessage;
    EXPECT_NE(optionMessage.find(c.reason), std::string::npos) << optionMessage;
    EXPECT_EQ(optionMessage.find("BCLBL_LPT1"), std::string::npos) << optionMessage;
  }
}

// Slips that would otherwise print into a file of a strange name, and values that would colour
// or retitle the terminal the refusal is shown on.
TEST(Lpt1SettingTest, RefusesSlipsWithTheFormProbablyMeantAndNoRawControlByte) {
  // Rows that begin with BCLBL_LPT1 also pin how the value is quoted; the shorter ones pin only
  // the suggestion. A doubled backslash in an expected text stands for one printed backslash, so
  // "\\x09" is four visible characters, not a tab. The value ending in "\x07 " is refused for its
  // trailing blank before its form is looked at.
  const struct {
    const char* value;
    std::string_view message;
  } cases[] = {
      {"socket:127.0.0.1:9100",
       "BCLBL_LPT1=\"socket:127.0.0.1:9100\": not a form LPT1 takes; did you mean "
       "\"socket://127.0.0.1:9100\"?"},
      {"Socket:/printer", "did you mean \"socket://printer\"?"},
      {"sockets://printer", "did you mean \"socket://printer\"?"},
      {"tcp://printer:9100", "did you mean \"socket://printer:9100\"?"},
      {"cups://labels", "did you mean \"cups:labels\"?"},
      {"cup:labels", "did you mean \"cups:labels\"?"},
      {"labels:1.prn",
       "unknown scheme \"labels\"; a file of that name is written; did you mean "
       "\"./labels:1.prn\"?"},
      {" /dev/usb/lp0", "blanks around the value; did you mean \"/dev/usb/lp0\"?"},
      {"socket://printer\t",
       "BCLBL_LPT1=\"socket://printer\\x09\": blanks around the value; did "
       "you mean \"socket://printer\"?"},
      {"labels.prn\n", "did you mean \"labels.prn\"?"},
      {"  ", "BCLBL_LPT1=\"  \": the value is blank"},
      {"socket://\x1b[31mRED", "BCLBL_LPT1=\"socket://\\e[31mRED\": the host is not"},
      {"\x1b]2;owned\x07 ", "BCLBL_LPT1=\"\\e]2;owned\\x07 \": blanks"},
      {"http://\x1b[2J", "BCLBL_LPT1=\"http://\\e[2J\": unknown scheme \"http\""},
  };
  for (const auto& c : cases) {
    // The trace is escaped as well, so that a failing row does not itself send control sequences
    // to the terminal showing the test's output.
    SCOPED_TRACE(platform::escapeControlBytes(c.value));
    const auto parsed = parseLpt1Setting(c.value);
    ASSERT_TRUE(std::holds_alternative<platform::Refusal>(parsed));
    const std::string& message = std::get<platform::Refusal>(parsed).words;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The whole message is scanned, suggestion included. The cast keeps bytes above 0x7F from
    // turning negative and counting as below 0x20; 0x7F is the one control byte above the blank.
    for (char byte : message) {
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << message;
    }
  }
}

// Supplies two candidate paths in a folder of its own. Neither file exists until a test calls
// make, so each test starts as if no printer were present.
class DefaultLpt1SettingTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs and tests that overlap in time out of each
    // other's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("bclbl-default-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    usbPrinter_ = (folder_ / "usb-lp0").string();
    parallelPrinter_ = (folder_ / "lp0").string();
  }
  // GoogleTest also calls this after a failed assertion, so the files made by the test go either
  // way.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The temporary stream is closed at the end of the statement, so the file is there when make
  // returns. Its content does not matter, as only existence is looked at.
  void make(const std::string& path) { std::ofstream(path).put('x'); }

  // The views point into the fixture's strings, which outlive the call, and the returned setting
  // holds its own copy of the path. Each call looks at the file system afresh, so a test can make
  // files between calls.
  Lpt1Setting chosen() {
    const std::array<std::string_view, 2> candidates = {usbPrinter_, parallelPrinter_};
    return defaultLpt1Setting(candidates);
  }

  std::filesystem::path folder_;
  std::string usbPrinter_;
  std::string parallelPrinter_;
};

TEST_F(DefaultLpt1SettingTest, TakesTheFirstPrinterThatExistsElseTheCaptureFile) {
  EXPECT_EQ(chosen(), pathSetting("lpt1.prn"));
  // The second candidate is made first, so the last step shows that the position in the list
  // decides: once both files exist, the USB one wins although it came later.
  make(parallelPrinter_);
  EXPECT_EQ(chosen(), pathSetting(parallelPrinter_));
  make(usbPrinter_);
  EXPECT_EQ(chosen(), pathSetting(usbPrinter_));
}

TEST_F(DefaultLpt1SettingTest, UnsetValueGoesToAPrinterDeviceOrTheCaptureFile) {
  const auto parsed = parseLpt1Setting(nullptr);
  ASSERT_TRUE(std::holds_alternative<Lpt1Setting>(parsed));
  const Lpt1Setting& setting = std::get<Lpt1Setting>(parsed);
  // Device paths and file name are spelled out here in the order of kPrinterDevices, so a change
  // to that list or to kDefaultCaptureFile must be repeated in this expression.
  const std::string expected = std::filesystem::exists("/dev/usb/lp0") ? "/dev/usb/lp0"
                               : std::filesystem::exists("/dev/lp0")   ? "/dev/lp0"
                                                                       : "lpt1.prn";
  EXPECT_EQ(setting, pathSetting(expected));
}

}  // namespace
}  // namespace lpt1
