// The program's whole configuration, fixed at build time.
#pragma once

#include <string_view>

#include "inkora/shell/context.hpp"

namespace inkora {

inline constexpr std::string_view kProductName = "Inkora";
inline constexpr std::string_view kVersion = "0.4.0";
inline constexpr std::string_view kIdentifier = "com.brenlow.inkora";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDist = "../dist";

// Build settings (CMake cache variables); nothing secret is built in.
std::string_view api_host();
std::string_view dev_api_host();
std::string_view update_domain();
std::string_view update_pubkey();

// The page's content security policy (the shell appends script-src).
std::string content_security_policy();

// Parses "major.minor.patch[-pre][+build]"; nothing for a text that is not a semantic version.
std::optional<shell::Version> parse_version(std::string_view text);

// True for an absolute address of the form scheme://host[:port]/path.
bool is_absolute_url(std::string_view text);

}  // namespace inkora
