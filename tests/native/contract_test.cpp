// The host's end of the page–host contract: the dispatcher takes exactly the table's commands and
// reads exactly their arguments, the shell's commands the page calls are granted, and the page's
// copy of the table is what the generator makes of it today.
#include "inkora/contract.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "config.hpp"
#include "context.hpp"
#include "dispatch.hpp"
#include "host_fixture.hpp"
#include "update.hpp"

namespace inkora {
namespace {

using testing::FakeApp;
using testing::slurp;
using testing::TempDir;

// An answer that may come from another thread (update_fetch answers from the runtime).
struct Answer {
  std::mutex m;
  std::condition_variable cv;
  bool called = false;
  bool ok = false;
  std::string body;

  bool wait() {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return called; });
  }
};

class Contract : public ::testing::Test {
 protected:
  // As start-up registers it: the update commands read their arguments after finding it.
  void SetUp() override {
    ASSERT_TRUE(app_->state().manage(std::make_shared<update::Pending>()).ok());
  }

  std::shared_ptr<Answer> call(std::string_view name, shell::Json args, bool* handled) {
    auto answer = std::make_shared<Answer>();
    shell::Invoke invoke;
    invoke.name = std::string(name);
    invoke.args = std::move(args);
    invoke.app = app_;
    invoke.responder = shell::Responder([answer](bool ok, std::string body) {
      std::lock_guard l(answer->m);
      answer->called = true;
      answer->ok = ok;
      answer->body = std::move(body);
      answer->cv.notify_all();
    });
    *handled = dispatch_command(invoke);
    return answer;
  }

  TempDir root_;
  FakeApp fake_{shell::Folders{root_.path() / "data", {}, {}, {}}};
  // Not owned: a task's last hold on the app must not end it on the runtime's own thread.
  std::shared_ptr<FakeApp> app_{&fake_, [](FakeApp*) {}};
};

// Each argument of each command, left out after the ones before it were given: the dispatcher
// reads it under the table's key, in the table's order, and the body does not run.
TEST_F(Contract, TheDispatcherReadsEveryCommandsArgumentsInTheTablesOrder) {
  for (const auto& entry : contract::kCommands) {
    for (std::size_t missing = 0; missing < entry.args.size(); ++missing) {
      shell::Json args = shell::Json::object();
      for (std::size_t i = 0; i < missing; ++i) args[std::string(entry.args[i])] = "x";
      bool handled = false;
      auto a = call(entry.name, args, &handled);
      EXPECT_TRUE(handled) << entry.name;
      ASSERT_TRUE(a->wait()) << entry.name;
      const std::string name(entry.name), key(entry.args[missing]);
      EXPECT_FALSE(a->ok);
      EXPECT_EQ(shell::Json::parse(a->body).get<std::string>(),
                "invalid args `" + key + "` for command `" + name + "`: command " + name +
                    " missing required key " + key);
    }
  }
  EXPECT_TRUE(app_->file_queue().drain(std::chrono::seconds(30)));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "data"));
}

// A command without arguments is handled and answered; update_install answers the table's text
// when nothing was downloaded.
TEST_F(Contract, CommandsWithoutArgumentsAreHandled) {
  for (const auto& entry : contract::kCommands) {
    if (!entry.args.empty()) continue;
    bool handled = false;
    auto a = call(entry.name, shell::Json::object(), &handled);
    EXPECT_TRUE(handled) << entry.name;
    ASSERT_TRUE(a->wait()) << entry.name;
    if (entry.command == contract::Command::update_install) {
      EXPECT_EQ(shell::Json::parse(a->body).get<std::string>(), contract::kNoUpdateDownloaded);
    }
  }
}

// Names next to the table's (another case, a blank, a letter more or less) and the shell's
// commands are left to the shell.
TEST_F(Contract, NothingButTheTablesNamesIsHandled) {
  std::vector<std::string> names(contract::kShellCommands.begin(), contract::kShellCommands.end());
  for (const auto& entry : contract::kCommands) {
    std::string upper(entry.name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string name(entry.name);
    names.insert(names.end(), {upper, name + " ", " " + name, name + "s", name.substr(1),
                               name.substr(0, name.size() - 1)});
  }
  for (const std::string& name : names) {
    bool handled = true;
    auto a = call(name, shell::Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(a->called) << name;
  }
}

// What the page calls of the shell, its window main may call; the program's own commands stand
// in no permission table.
TEST(ContractGrant, TheShellsCommandsThePageCallsAreGranted) {
  static const shell::AppContext ctx = build_app_context(embedded_assets());
  const shell::InvokeOrigin main{"main", "main", true, "inkora://localhost/index.html"};
  for (std::string_view name : contract::kShellCommands)
    EXPECT_TRUE(ctx.authority->check_access(name, main).ok()) << name;
  for (const auto& entry : contract::kCommands)
    EXPECT_FALSE(ctx.authority->check_access(entry.name, main).ok()) << entry.name;
}

// The page's table is checked in, as the page is built before the host; it must be what the
// generator makes of the table now (make contract writes it again).
TEST(ContractPage, ThePagesTableIsFresh) {
  TempDir dir;
  const std::filesystem::path made = dir.path() / "contract.ts";
  const std::string command = std::string(INKORA_GEN_CONTRACT) +
                              " ts '" INKORA_SOURCE_DIR "/config/contract.json' '" + made.string() +
                              "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(slurp(std::filesystem::path(INKORA_SOURCE_DIR) / "shell/js/contract.ts"), slurp(made))
      << "shell/js/contract.ts is stale: run make contract";
}

}  // namespace
}  // namespace inkora
