/*
 * Turns the generated grant tables into the maps of a RuntimeAuthority: manifests by key, allowed
 * and denied commands by invoke name, command scopes by id and global scopes by module name. Each
 * scope value is parsed from its JSON text, and only then are the two API-host placeholders
 * replaced inside its strings. fill_runtime_authority fills the scope table before it creates the
 * per-scope state entries from that table.
 */
#include "permissions.hpp"

#include <stdexcept>
#include <string>
#include <tuple>

namespace inkora {
namespace {

std::vector<std::string> copy_texts(std::span<const std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

struct Hosts {
  std::string_view api, dev_api;
};

// The hosts go into the parsed value's texts, never into JSON text, so no host can change the
// value's shape.
void put_hosts(shell::Json& value, const Hosts& hosts) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    replace_all(text, kApiHostPlaceholder, hosts.api);
    replace_all(text, kDevApiHostPlaceholder, hosts.dev_api);
  } else if (value.is_structured()) {
    // Ranging over an object visits only its values, so placeholders in object keys stay as
    // written; arrays and nested objects are walked recursively.
    for (auto& v : value) put_hosts(v, hosts);
  }
}

std::vector<shell::Json> json_values(std::span<const std::string_view> texts, const Hosts& hosts) {
  std::vector<shell::Json> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) {
    // Parsing without exceptions returns a discarded value on bad input, which is turned into one
    // runtime_error that names the text.
    shell::Json v = shell::Json::parse(t, nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) throw std::runtime_error("scope value is no JSON: " + std::string(t));
    put_hosts(v, hosts);
    out.push_back(std::move(v));
  }
  return out;
}

shell::PermissionManifest manifest_from(const grants::ManifestRow& row, const Hosts& hosts) {
  shell::PermissionManifest m;
  // An absent default set stays unset rather than becoming an empty one.
  if (row.has_default_set) {
    m.default_set = shell::PermissionSet{"default", "", copy_texts(row.default_set)};
  }
  for (const grants::PermissionRow& p : row.permissions) {
    shell::Permission permission;
    permission.identifier = std::string(p.identifier);
    permission.commands_allowed = copy_texts(p.commands_allowed);
    permission.commands_denied = copy_texts(p.commands_denied);
    if (p.has_scope_allow) permission.scope_allow = json_values(p.scope_allow, hosts);
    if (p.has_scope_deny) permission.scope_deny = json_values(p.scope_deny, hosts);
    m.permissions.emplace(permission.identifier, std::move(permission));
  }
  return m;
}

std::map<std::string, std::vector<shell::ResolvedCommand>, std::less<>> command_table(
    std::span<const grants::CommandRow> rows) {
  std::map<std::string, std::vector<shell::ResolvedCommand>, std::less<>> table;
  auto slot = table.end();
  for (const grants::CommandRow& row : rows) {
    // Rows of one name are adjacent: one map insertion per name.
    if (slot == table.end() || slot->first != row.invoke_name) {
      // try_emplace returns the existing element when the name is already present, so rows that
      // were not adjacent would still join one list; adjacency only spares the lookups.
      slot = table.try_emplace(table.end(), std::string(row.invoke_name));
    }
    shell::ResolvedCommand entry;
    entry.windows = copy_texts(row.windows);
    entry.webviews = copy_texts(row.webviews);
    entry.local = row.local;
    // Scope 0 leaves scope_id empty, so call_scope skips this entry.
    if (row.scope != 0) entry.scope_id = row.scope;
    slot->second.push_back(std::move(entry));
  }
  return table;
}

}  // namespace

void fill_runtime_authority(shell::RuntimeAuthority& authority, const grants::Tables& data,
                            std::string_view api_host, std::string_view dev_api_host) {
  const Hosts hosts{api_host, dev_api_host};
  for (const grants::ManifestRow& row : data.manifests) {
    authority.manifests.emplace(std::string(row.key), manifest_from(row, hosts));
  }
  authority.allowed_commands = command_table(data.allowed);
  authority.denied_commands = command_table(data.denied);
  // The scope table is filled here, before the loop below reads its ids.
  for (const grants::ScopeRow& row : data.command_scopes) {
    authority.command_scopes[row.id] =
        shell::ResolvedScope{json_values(row.allow, hosts), json_values(row.deny, hosts)};
  }
  for (const grants::GlobalScopeRow& row : data.global_scopes) {
    authority.global_scopes[std::string(row.module)] =
        shell::ResolvedScope{json_values(row.allow, hosts), json_values(row.deny, hosts)};
  }
  authority.has_app_manifest = data.has_app_manifest;
  // One empty state store per command scope, in ascending order.
  for (const auto& [id, scope] : authority.command_scopes) {
    (void)scope;
    // Piecewise construction builds each store in place from no arguments, so the store type never
    // has to be copied or moved.
    authority.command_scope_cache.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                          std::forward_as_tuple());
  }
}

}  // namespace inkora
