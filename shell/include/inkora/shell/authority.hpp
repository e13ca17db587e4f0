// The permission tables the shell consults for every "plugin:" invoke.
// Filled by the program's context; the check itself is the shell's (authority.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

// Where an invoke comes from, as the shell saw it.
struct InvokeOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = true;  // the app's own pages (custom scheme), as opposed to a remote address
  std::string url;
};

struct ResolvedCommand {
  // Remaining members follow the capability resolution the program bakes in.
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
  bool local = true;
  std::vector<std::string> remote_urls;  // url patterns, when !local
  std::optional<std::uint64_t> scope_id;
};

struct ResolvedScope {
  std::vector<nlohmann::ordered_json> allow;
  std::vector<nlohmann::ordered_json> deny;
};

struct ScopeStateStore {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
};

// The permission vocabulary of one module or plug-in. Carried for the record: the check on
// every invoke reads only the resolved tables below.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::ordered_json>> scope_allow;
  std::optional<std::vector<nlohmann::ordered_json>> scope_deny;
  std::optional<std::string> description;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // in their own order, never sorted
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::optional<nlohmann::ordered_json> scope_schema;
};

// Whole-text, case-sensitive match; '*' matches any run of characters, '/' and the empty run too.
bool wildcard_match(std::string_view pattern, std::string_view text);

// The scope values that bind one call: those of the selected entries and of the module.
struct CallScope {
  std::vector<nlohmann::ordered_json> allow;
  std::vector<nlohmann::ordered_json> deny;
};

class RuntimeAuthority {
 public:
  // Allowed entries for `command` (e.g. "plugin:window|set_fullscreen") from `origin`,
  // or the error text "Command <name> not allowed by ACL".
  std::optional<const ResolvedCommand*> resolve_access(std::string_view command,
                                                       const InvokeOrigin& origin) const;
  // Every allowed entry selected for `origin`, or the refusal text above.
  Result<std::vector<const ResolvedCommand*>> check_access(std::string_view command,
                                                           const InvokeOrigin& origin) const;

  // The scope values reachable from `selected` and the global scope of `module`.
  CallScope call_scope(const std::vector<const ResolvedCommand*>& selected,
                       std::string_view module) const;

  std::map<std::string, PermissionManifest, std::less<>> manifests;
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // by module name
  bool has_app_manifest = false;
  std::map<std::uint64_t, ScopeStateStore> command_scope_cache;
  ScopeStateStore global_scope_cache;
};

}  // namespace inkora::shell
