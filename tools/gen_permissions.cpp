// Build-time generator: reads the permission manifests and the capability of the window `main`
// (config/permissions/*.json, a description format of our own), expands the grant, and writes the
// manifests and the resolved tables as one C++ source file of constant data. The running program
// reads no description; it only copies these tables into its context.
//
//   gen_permissions <out.cpp> <manifests.json> <capability.json>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_literal.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Keys of the description that only explain it.
constexpr std::string_view kCommentKey = "//";
// Names a set by its manifest: "<manifest key>:<set>"; a permission likewise in a capability.
constexpr char kSeparator = ':';
// A module's invoke names: "plugin:<module>|<command>", the module without this prefix.
constexpr std::string_view kCorePrefix = "core:";

struct Permission {
  std::vector<std::string> allowed, denied;
  std::optional<std::vector<Json>> scope_allow, scope_deny;
};

struct Manifest {
  std::optional<std::vector<std::string>> default_set;
  std::map<std::string, Permission> permissions;  // std::map: byte-wise key order
};

struct Entry {
  std::vector<std::string> windows, webviews;
  bool local = true;
  std::uint64_t scope = 0;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return Json::parse(s.str());
}

std::vector<std::string> strings(const Json& list, const std::string& where) {
  if (!list.is_array()) fail(where + ": expected a list");
  std::vector<std::string> out;
  for (const auto& v : list) {
    if (!v.is_string()) fail(where + ": expected texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string hyphenated(std::string command) {
  for (char& c : command) {
    if (c == '_') c = '-';
  }
  return command;
}

std::map<std::string, Manifest> read_manifests(const Json& doc) {
  std::map<std::string, Manifest> out;
  for (const auto& [key, m] : doc.items()) {
    if (key == kCommentKey) continue;
    Manifest manifest;
    for (const std::string& command : strings(m.at("commands"), key + " commands")) {
      if (command.find('-') != std::string::npos) fail(key + ": hyphen in command " + command);
      const std::string name = hyphenated(command);
      if (!manifest.permissions.emplace("allow-" + name, Permission{{command}, {}, {}, {}})
               .second ||
          !manifest.permissions.emplace("deny-" + name, Permission{{}, {command}, {}, {}}).second)
        fail(key + ": command listed twice: " + command);
    }
    if (m.contains("permissions")) {
      for (const auto& [id, p] : m.at("permissions").items()) {
        Permission permission;
        if (p.contains("allow")) permission.allowed = strings(p.at("allow"), key + " " + id);
        if (p.contains("deny")) permission.denied = strings(p.at("deny"), key + " " + id);
        if (p.contains("scope")) {
          const Json& scope = p.at("scope");
          if (scope.contains("allow"))
            permission.scope_allow = scope.at("allow").get<std::vector<Json>>();
          if (scope.contains("deny"))
            permission.scope_deny = scope.at("deny").get<std::vector<Json>>();
        }
        if (!manifest.permissions.emplace(id, std::move(permission)).second)
          fail(key + ": permission defined twice: " + id);
      }
    }
    if (m.contains("default")) manifest.default_set = strings(m.at("default"), key + " default");
    if (!out.emplace(key, std::move(manifest)).second) fail("manifest defined twice: " + key);
  }
  // Every set member must name something that exists.
  for (const auto& [key, manifest] : out) {
    if (!manifest.default_set) continue;
    for (const std::string& member : *manifest.default_set) {
      const auto sep = member.rfind(kSeparator);
      if (sep == std::string::npos) {
        if (!manifest.permissions.contains(member)) fail(key + ": unknown member " + member);
      } else {
        const auto other = out.find(member.substr(0, sep));
        if (other == out.end() || member.substr(sep + 1) != "default" || !other->second.default_set)
          fail(key + ": unknown set " + member);
      }
    }
  }
  return out;
}

std::string module_name(const std::string& key) {
  return key.starts_with(kCorePrefix) ? key.substr(kCorePrefix.size()) : key;
}

struct Resolution {
  std::map<std::string, std::vector<Entry>> allowed, denied;
  std::map<std::uint64_t, std::vector<Json>> scopes;
};

class Resolver {
 public:
  Resolver(const std::map<std::string, Manifest>& manifests, Entry base)
      : manifests_(manifests), base_(std::move(base)) {}

  // Grants `id` of `key` (a set or a permission); entries refer to `scope` (0: none).
  void grant(const std::string& key, const std::string& id, std::uint64_t scope, int depth = 0) {
    if (depth > kMaxDepth) fail("sets nest too deep at " + key + ":" + id);
    const auto m = manifests_.find(key);
    if (m == manifests_.end()) fail("unknown manifest " + key);
    if (id == "default" && m->second.default_set) {
      for (const std::string& member : *m->second.default_set) {
        const auto sep = member.rfind(kSeparator);
        if (sep == std::string::npos) {
          grant(key, member, scope, depth + 1);
        } else {
          grant(member.substr(0, sep), member.substr(sep + 1), scope, depth + 1);
        }
      }
      return;
    }
    const auto p = m->second.permissions.find(id);
    if (p == m->second.permissions.end()) fail("unknown permission " + key + ":" + id);
    const std::string prefix = "plugin:" + module_name(key) + "|";
    Entry entry = base_;
    entry.scope = scope;
    for (const std::string& c : p->second.allowed) out.allowed[prefix + c].push_back(entry);
    for (const std::string& c : p->second.denied) out.denied[prefix + c].push_back(entry);
  }

  Resolution out;

 private:
  // The nine module sets sit one level under the aggregate; anything deeper is a cycle.
  static constexpr int kMaxDepth = 8;
  const std::map<std::string, Manifest>& manifests_;
  Entry base_;
};

Resolution resolve(const std::map<std::string, Manifest>& manifests, const Json& capability) {
  Entry base;
  base.windows = strings(capability.at("windows"), "capability windows");
  base.webviews = strings(capability.at("webviews"), "capability webviews");
  base.local = capability.at("local").get<bool>();
  Resolver r(manifests, base);
  std::uint64_t next_scope = 1;
  for (const Json& grant : capability.at("permissions")) {
    const std::string name =
        grant.is_string() ? grant.get<std::string>() : grant.at("identifier").get<std::string>();
    const auto sep = name.rfind(kSeparator);
    if (sep == std::string::npos) fail("capability permission without manifest: " + name);
    std::uint64_t scope = 0;
    if (grant.is_object() && (grant.contains("allow") || grant.contains("deny"))) {
      scope = next_scope++;
      std::vector<Json>& values = r.out.scopes[scope];
      if (grant.contains("deny") && !grant.at("deny").empty())
        fail("denied scope values are not supported: " + name);
      values = grant.value("allow", Json::array()).get<std::vector<Json>>();
    }
    r.grant(name.substr(0, sep), name.substr(sep + 1), scope);
  }
  return std::move(r.out);
}

std::string literal(std::string_view s) { return inkora::gen::cpp_literal(s); }

class Writer {
 public:
  // Emits a constant array of texts and answers its name; empty lists share one name.
  std::string texts(const std::vector<std::string>& items) {
    if (items.empty()) return "{}";
    std::string name = "t";
    name += std::to_string(count_++);
    body_ << "constexpr std::string_view " << name << "[] = {";
    for (std::size_t i = 0; i < items.size(); ++i) body_ << (i ? ", " : "") << literal(items[i]);
    body_ << "};\n";
    return name;
  }
  std::string json_texts(const std::vector<Json>& items) {
    std::vector<std::string> dumped;
    for (const Json& j : items) dumped.push_back(j.dump());
    return texts(dumped);
  }
  std::ostringstream& body() { return body_; }

 private:
  std::ostringstream body_;
  int count_ = 0;
};

void write_commands(Writer& w, const std::string& name,
                    const std::map<std::string, std::vector<Entry>>& table) {
  std::ostringstream rows;
  std::size_t n = 0;
  for (const auto& [invoke, entries] : table) {
    for (const Entry& e : entries) {
      rows << "    {" << literal(invoke) << ", " << w.texts(e.windows) << ", "
           << w.texts(e.webviews) << ", " << (e.local ? "true" : "false") << ", " << e.scope
           << "},\n";
      ++n;
    }
  }
  if (n == 0) {
    w.body() << "constexpr std::span<const CommandRow> " << name << "{};\n";
  } else {
    w.body() << "constexpr CommandRow " << name << "[] = {\n" << rows.str() << "};\n";
  }
}

std::string generate(const std::map<std::string, Manifest>& manifests, const Resolution& r) {
  Writer w;
  std::ostringstream manifest_rows;
  int index = 0;
  for (const auto& [key, m] : manifests) {
    std::ostringstream rows;
    for (const auto& [id, p] : m.permissions) {
      rows << "    {" << literal(id) << ", " << w.texts(p.allowed) << ", " << w.texts(p.denied)
           << ", " << (p.scope_allow ? "true" : "false") << ", "
           << (p.scope_allow ? w.json_texts(*p.scope_allow) : "{}") << ", "
           << (p.scope_deny ? "true" : "false") << ", "
           << (p.scope_deny ? w.json_texts(*p.scope_deny) : "{}") << "},\n";
    }
    std::string perms = "p";
    perms += std::to_string(index++);
    if (m.permissions.empty()) {
      w.body() << "constexpr std::span<const PermissionRow> " << perms << "{};\n";
    } else {
      w.body() << "constexpr PermissionRow " << perms << "[] = {\n" << rows.str() << "};\n";
    }
    manifest_rows << "    {" << literal(key) << ", " << (m.default_set ? "true" : "false") << ", "
                  << (m.default_set ? w.texts(*m.default_set) : "{}") << ", " << perms << "},\n";
  }
  w.body() << "constexpr ManifestRow kManifests[] = {\n" << manifest_rows.str() << "};\n";
  write_commands(w, "kAllowed", r.allowed);
  write_commands(w, "kDenied", r.denied);
  std::ostringstream scope_rows;
  for (const auto& [id, values] : r.scopes) {
    scope_rows << "    {" << id << ", " << w.json_texts(values) << ", {}},\n";
  }
  if (r.scopes.empty()) {
    w.body() << "constexpr std::span<const ScopeRow> kScopes{};\n";
  } else {
    w.body() << "constexpr ScopeRow kScopes[] = {\n" << scope_rows.str() << "};\n";
  }

  std::ostringstream out;
  out << "// Generated by gen_permissions from config/permissions; do not edit.\n"
         "#include \"permissions.hpp\"\n\n"
         "namespace inkora::grants {\nnamespace {\n\n"
      << w.body().str()
      << "\n}  // namespace\n\n"
         "const Tables& tables() {\n"
         "  static constexpr Tables kTables{kManifests, kAllowed, kDenied, kScopes, {}, false};\n"
         "  return kTables;\n"
         "}\n\n"
         "}  // namespace inkora::grants\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_permissions <out.cpp> <manifests.json> <capability.json>\n";
    return 2;
  }
  try {
    const auto manifests = read_manifests(read_json(argv[2]));
    const Resolution resolution = resolve(manifests, read_json(argv[3]));
    const std::string text = generate(manifests, resolution);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "gen_permissions: cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "gen_permissions: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
