// What a command body sees of a host without a window, for the tests and benchmarks of the host:
// nothing to hand an address to, watch, call or close. A fake overrides the hooks it is about.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "inkora/shell/shell.hpp"

namespace inkora::testing {

class WindowlessHandle : public shell::AppHandle {
 public:
  Result<void> open_url(std::string_view) override {
    return err("no desktop handler to open the address");
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void renew_instance_claim() const override {}
  void watch_entry(const std::filesystem::path&, std::string, std::chrono::milliseconds,
                   std::function<void()>) const override {}
  void call_page(std::string) const override {}
  void notes_saved() const override {}
  void before_close(std::function<void()>) const override {}
};

}  // namespace inkora::testing
