/*
 * Tests of platform basics: paths under a relocated root, the form of the computer name, a fake
 * clock under which sleeps and waits take no real time, message boxes routed to an installed sink
 * by string id, and the classing of ASCII control bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "platform/test_support/temp_root.h"

namespace {

TEST(Paths, EverythingLivesUnderTheRelocatedRoot) {
  platform::testing::TempRoot root;
  EXPECT_EQ(platform::Root(), root.path());
  EXPECT_EQ(platform::WindowsDirectory(), root.path() + "/windows");
  EXPECT_EQ(platform::DataDirectory(), root.path() + "/KM220Data/");
  EXPECT_TRUE(platform::MakeDirectories(platform::DataDirectory() + "a/b"));
}

TEST(ComputerName, IsUpperCaseAndAtMostFifteenCharacters) {
  std::string name = platform::ComputerName();
  ASSERT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
}

TEST(FakeClock, SleepsAndWaitsCostNoRealTime) {
  platform::FakeClock fake;
  platform::ScopedClock scoped(&fake);
  // SystemClock is read directly, not through GetClock, so this measures real time while the fake
  // is installed.
  std::int64_t before = platform::SystemClock().SteadyMs();
  platform::GetClock().SleepMs(20000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(platform::WaitReadable(fds[0], 10000), 0);
  close(fds[0]);
  close(fds[1]);
  // The fake counts 20000 slept plus the full 10000 waited on the empty pipe, for 30000 in all.
  EXPECT_EQ(fake.WaitedMs(), 30000);
  // Less than 5 s of real time shows that neither the sleep nor the wait really blocked.
  EXPECT_LT(platform::SystemClock().SteadyMs() - before, 5000);
}

class Recorder : public platform::MessageSink {
 public:
  int Show(int id, const std::string& text, UINT) override {
    lastId = id;
    lastText = text;
    // Answering IDYES lets the test check that the sink's answer is what MessageBoxById returns.
    return platform::IDYES;
  }
  int lastId = 0;
  std::string lastText;
};

TEST(MessageSink, BoxesGoToTheInstalledSinkByStringId) {
  Recorder rec;
  platform::SetMessageSink(&rec);
  platform::RegisterString(4242, "Hello");
  EXPECT_EQ(platform::MessageBoxById(4242, platform::MB_YESNO), platform::IDYES);
  EXPECT_EQ(rec.lastId, 4242);
  EXPECT_EQ(rec.lastText, "Hello");
  // A sink that shows no caption takes a box with one as any other.
  rec.lastId = 0;
  EXPECT_EQ(platform::MessageBoxById(4242, platform::MB_YESNO, "Information"), platform::IDYES);
  EXPECT_EQ(rec.lastId, 4242);
  // The sink is cleared because rec is a local that ends with this test.
  platform::SetMessageSink(nullptr);
}

}  // namespace

TEST(AsciiControl, EveryByteBelowSpaceAndDelAndNothingElse) {
  // All 256 byte values are checked: only 0x00 to 0x1F and 0x7F count as control.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(platform::IsAsciiControl(c), b < 0x20 || b == 0x7F) << b;
  }
  struct Case {
    std::string_view text;
    bool control;
  };
  using namespace std::string_view_literals;
  // The sv literal keeps the text after the embedded NUL inside the view.
  const Case cases[] = {
      {"", false},
      {"Plain text ~!@#$%^&*()_+{}|:<>?", false},
      {"caf\xE9 \x80\xFF", false},  // bytes from 0x80 up are for the caller to judge
      {"line\nbreak", true},
      {"carriage\r", true},
      {"\ttab first", true},
      {"del at end\x7F", true},
      {"inner\0nul"sv, true},  // a NUL inside the view counts, not just as a terminator
      {"\x1F", true},
      {" ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::HasAsciiControl(c.text), c.control) << c.text;
}
