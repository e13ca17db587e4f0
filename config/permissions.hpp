// The permission vocabulary and the resolved grant, as generated data (gen_permissions writes
// permissions_data.cpp from config/permissions/*.json when the program is built).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "inkora/shell/context.hpp"

namespace inkora {

namespace grants {

struct PermissionRow {
  std::string_view identifier;
  std::span<const std::string_view> commands_allowed;
  std::span<const std::string_view> commands_denied;
  // JSON texts; a list that is absent is told apart from an empty one.
  bool has_scope_allow = false;
  std::span<const std::string_view> scope_allow;
  bool has_scope_deny = false;
  std::span<const std::string_view> scope_deny;
};

struct ManifestRow {
  std::string_view key;
  bool has_default_set = false;
  std::span<const std::string_view> default_set;
  std::span<const PermissionRow> permissions;
};

// One entry of the allowed or denied table; rows of one invoke name are adjacent, in order.
struct CommandRow {
  std::string_view invoke_name;
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
  bool local = true;
  std::uint64_t scope = 0;  // 0: no scope reference
};

struct ScopeRow {
  std::uint64_t id = 0;
  std::span<const std::string_view> allow;  // JSON texts that may hold host placeholders
  std::span<const std::string_view> deny;
};

struct GlobalScopeRow {
  std::string_view module;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct Tables {
  std::span<const ManifestRow> manifests;
  std::span<const CommandRow> allowed;
  std::span<const CommandRow> denied;
  std::span<const ScopeRow> command_scopes;
  std::span<const GlobalScopeRow> global_scopes;
  bool has_app_manifest = false;
};

// The generated data.
const Tables& tables();

}  // namespace grants

// Placeholders a scope value may hold for the build settings of the same names.
inline constexpr std::string_view kApiHostPlaceholder = "${API_HOST}";
inline constexpr std::string_view kDevApiHostPlaceholder = "${DEV_API_HOST}";

// Fills the manifest table and the resolved tables of `authority` from `data`, with the two API
// hosts put in for their placeholders. Throws std::runtime_error when a scope value is no JSON.
void fill_runtime_authority(shell::RuntimeAuthority& authority, const grants::Tables& data,
                            std::string_view api_host, std::string_view dev_api_host);

}  // namespace inkora
