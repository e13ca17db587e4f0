// A host without a window, for the tests and benchmarks of the core: every hook answers as such a
// host does, and a fake overrides the ones it is about.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "inkora/shell/core.hpp"

namespace inkora::testing {

class WindowlessBackend : public shell::Backend {
 public:
  void run_on_main(std::function<void()> fn) override { fn(); }
  [[noreturn]] void exit(int) override { std::abort(); }
  shell::Folders folders() const override { return {}; }
  Result<bool> is_fullscreen(std::string_view) override {
    return err(std::string(shell::kWindowNotFound));
  }
  Result<void> set_fullscreen(std::string_view, bool, std::function<void()>) override {
    return err(std::string(shell::kWindowNotFound));
  }
  Result<void> open_url(std::string_view) override {
    return err("no desktop handler to open the address");
  }
  void renew_instance_claim() override {}
  void watch_entry(const std::filesystem::path&, std::string, std::chrono::milliseconds,
                   std::function<void()>) override {}
  void call_page(std::string) override {}
  void notes_saved() override {}

  // No page: a script has no value, a question is never seen, and a timer never comes due.
  void evaluate(std::string_view, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void load(const std::string&) override {}
  void ask_to_close(const std::string&, std::function<void(bool)> answered) override {
    answered(false);
  }
  void present_question() override {}
  void dismiss_question() override {}
  Timer arm_timer(std::chrono::milliseconds, std::function<void()>) override { return ++timers_; }
  void cancel_timer(Timer) override {}
  Clock::time_point now() const override { return Clock::now(); }
  void close_window() override {}
  void drop_page_state() override {}
  void end_web_process() override {}

 private:
  Timer timers_ = 0;
};

}  // namespace inkora::testing
