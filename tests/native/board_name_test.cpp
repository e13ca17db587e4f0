// The name that holds a board on the machine, whatever becomes of its data folder.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "host_fixture.hpp"
#include "single_instance.hpp"

namespace inkora::shell {
namespace {

// A name of this test run's own, so that runs side by side never meet.
std::string fresh_name(const char* what) {
  return "com.brenlow.inkora.test." + std::to_string(::getpid()) + "." + what;
}

// A socket bound to the abstract `name`, listening unless told otherwise; -1 on failure.
int bind_name(const std::string& name, bool listening) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), size) != 0 ||
      (listening && ::listen(fd, 1) != 0)) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(BoardName, TheFirstTakesItAndEveryLaterAskerOfThisUserFindsItHeld) {
  const std::string name = fresh_name("first");
  EXPECT_EQ(hold_board_name(name), NameHold::taken);
  // More askers than may wait at once: the holder's main loop sends each away.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(hold_board_name(name), NameHold::held_elsewhere) << i;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

TEST(BoardName, ANameBoundButNotListenedOnHoldsNothingOfOurs) {
  const std::string name = fresh_name("mute");
  const int fd = bind_name(name, false);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(hold_board_name(name), NameHold::unknown);
  ::close(fd);
}

TEST(BoardName, AnotherUsersHoldKeepsNoBoardFromOpening) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const std::string name = fresh_name("other");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    const bool held = testing::become_unprivileged() && bind_name(name, true) >= 0;
    (void)!::write(ready[1], held ? "y" : "n", 1);
    char c;
    (void)!::read(done[0], &c, 1);  // until the parent has looked
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(hold_board_name(name), NameHold::unknown);
  // The board's name then takes the next place, where every later start of this user finds it,
  // also once the other user's place is free again.
  EXPECT_EQ(hold_board_names(name), NameHold::taken);
  EXPECT_EQ(hold_board_names(name), NameHold::held_elsewhere);
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(hold_board_names(name), NameHold::held_elsewhere);
}

}  // namespace
}  // namespace inkora::shell
