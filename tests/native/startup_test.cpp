// The fatal stops of start-up: each ends the process with status 101 and its message.
#include "startup.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// Used to pass the child process a filtered copy of the current environment.
extern char** environ;

namespace inkora {
namespace {

// Takes the place of thread creation. It prints the stack size it was asked for, then fails with
// EAGAIN, whose standard message ends the expected start-up text.
int refuse_thread(pthread_t*, const pthread_attr_t* attr, void* (*)(void*), void*) {
  std::size_t stack = 0;
  pthread_attr_getstacksize(attr, &stack);
  std::fprintf(stderr, "asked for a stack of %zu bytes\n", stack);
  return EAGAIN;
}

// Reports the stack it runs on, then hands back a context the shell cannot show.
shell::AppContext context_without_display() {
  // Reads the stack of the thread the context is built on. The test can then check it is the 8MiB
  // thread that start-up creates.
  pthread_attr_t attr;
  std::size_t stack = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  std::fprintf(stderr, "context built on a stack of %zu bytes\n", stack);
  // With both display variables gone, the shell cannot open a display when start-up goes on to
  // build it.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  return shell::AppContext{};
}

class StartupDeathTest : public ::testing::Test {
 protected:
  // The "threadsafe" style re-runs the test binary for each death test instead of forking the
  // current process, which has threads of its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, ThreadRefusedStopsBeforeAnythingElse) {
  StartupHooks hooks;
  hooks.build_context = [] { return shell::AppContext{}; };
  hooks.create_thread = refuse_thread;
  EXPECT_EXIT(run_with(hooks), ::testing::ExitedWithCode(101),
              "asked for a stack of 8388608 bytes\n"
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

// Two messages are expected in order: the thread reports its exception, then start-up reports that
// no context was made.
TEST_F(StartupDeathTest, FailedContextIsReportedByItsThreadThenByStartUp) {
  StartupHooks hooks;
  hooks.build_context = []() -> shell::AppContext {
    throw std::runtime_error("version text does not parse");
  };
  EXPECT_EXIT(run_with(hooks), ::testing::ExitedWithCode(101),
              "thread 'inkora-context' failed: version text does not parse\n"
              "failed to create the generated application context\n");
}

TEST_F(StartupDeathTest, ShellBuildFailureEndsWithTheShellsError) {
  StartupHooks hooks;
  hooks.build_context = context_without_display;
  EXPECT_EXIT(run_with(hooks), ::testing::ExitedWithCode(101),
              "context built on a stack of 8388608 bytes\n"
              "error while running inkora: cannot open display");
}

// The product binary itself, started without a display.
TEST(Startup, BinaryWithoutDisplayStopsWith101) {
  // INKORA_BIN overrides the path; otherwise the binary in the build tree is used.
  const char* bin = std::getenv("INKORA_BIN");
  const std::string path = bin != nullptr ? bin : INKORA_BINARY_DIR "/src/inkora";
  std::vector<std::string> env_text;
  // Copies every environment entry except the two display variables, so the binary finds no
  // display.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=")) env_text.push_back(v);
  }
  std::vector<char*> env;
  for (auto& v : env_text) env.push_back(v.data());
  env.push_back(nullptr);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to the pipe, and the child closes its copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data()), 0) << path;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end; otherwise read would never see end of file after the child
  // exits.
  close(out[1]);
  std::string err;
  char buf[512];
  // Reads until end of file, which comes when the child exits and its stderr closes.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) err.append(buf, std::size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(err.find("error while running inkora: cannot open display"), std::string::npos) << err;
}

}  // namespace
}  // namespace inkora
