// A stand-in for the running application: real folders under a fresh temporary root.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "inkora/shell/shell.hpp"

namespace inkora::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkora-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakeApp final : public shell::AppHandle {
 public:
  explicit FakeApp(shell::Folders folders) : folders_(std::move(folders)) {
    config_.identifier = "com.brenlow.inkora";
  }
  const shell::AppConfig& config() const override { return config_; }
  const shell::PackageInfo& package_info() const override { return info_; }
  shell::StateMap& state() override { return state_; }
  shell::Runtime& runtime() override { return runtime_; }
  shell::Folders folders() const override { return folders_; }
  shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void exit(int) override { ADD_FAILURE() << "exit called"; }

  shell::Folders folders_;

 private:
  shell::AppConfig config_;
  shell::PackageInfo info_;
  shell::StateMap state_;
  shell::Runtime runtime_{1};
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace inkora::testing
