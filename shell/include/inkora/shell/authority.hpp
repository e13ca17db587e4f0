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

struct PermissionManifest;  // defined with the permission tables

class RuntimeAuthority {
 public:
  // Allowed entries for `command` (e.g. "plugin:window|set_fullscreen") from `origin`,
  // or the error text "Command <name> not allowed by ACL".
  std::optional<const ResolvedCommand*> resolve_access(std::string_view command,
                                                       const InvokeOrigin& origin) const;
  // Every allowed entry selected for `origin`, or the refusal text above.
  Result<std::vector<const ResolvedCommand*>> check_access(std::string_view command,
                                                           const InvokeOrigin& origin) const;

  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  ResolvedScope global_scope;
  bool has_app_manifest = false;
  std::map<std::uint64_t, ScopeStateStore> command_scope_cache;
  ScopeStateStore global_scope_cache;
};

}  // namespace inkora::shell
