// The permission manifests and the resolved grant the context carries, checked against the
// published lists (written out here, not derived from the generator's input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "context.hpp"

namespace inkora {
namespace {

using Strings = std::vector<std::string>;

// Builds the application context once, on first call, from the embedded assets and keeps it in a
// function-local static for the rest of the run, so every test reads the same authority and the
// returned reference stays valid until exit.
const shell::RuntimeAuthority& authority() {
  static const shell::AppContext ctx = build_app_context(embedded_assets());
  return *ctx.authority;
}

// Takes its argument by value and rewrites each hyphen, so "reveal-item-in-dir" becomes
// "reveal_item_in_dir"; the naming test uses this to turn a permission id into its command name.
std::string hyphen_to_underscore(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return s;
}

// The rows are walked in step with the manifests' own iteration order, so they must be listed in
// that order: a reordered row fails on the key check even when its counts are right. "core" has no
// permissions of its own, and its nine members are the other modules' default sets.
TEST(Manifests, TableOrderAndSizes) {
  struct Row {
    const char* key;
    std::size_t permissions;
    std::size_t default_members;
  };
  const Row rows[] = {
      {"core", 0, 9},          {"core:app", 36, 8},      {"core:event", 8, 4},
      {"core:image", 10, 5},   {"core:input", 2, 0},     {"core:menu", 44, 22},
      {"core:path", 18, 9},    {"core:resources", 2, 1}, {"core:tray", 32, 16},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"opener", 7, 3},
      {"updater", 8, 4},
  };
  const auto& manifests = authority().manifests;
  // ASSERT rather than EXPECT, because the loop below advances the iterator once per row and would
  // run past the end if the counts differed.
  ASSERT_EQ(manifests.size(), std::size(rows));
  auto it = manifests.begin();
  for (const Row& r : rows) {
    EXPECT_EQ(it->first, r.key);
    EXPECT_EQ(it->second.permissions.size(), r.permissions) << r.key;
    // Stops this test here, because the following checks dereference the optional default set.
    ASSERT_TRUE(it->second.default_set.has_value()) << r.key;
    EXPECT_EQ(it->second.default_set->identifier, "default");
    EXPECT_EQ(it->second.default_set->description, "");
    EXPECT_EQ(it->second.default_set->members.size(), r.default_members) << r.key;
    EXPECT_TRUE(it->second.sets.empty()) << r.key;
    EXPECT_FALSE(it->second.scope_schema.has_value()) << r.key;
    ++it;
  }
}

// Each id is "allow-X" or "deny-X" and names exactly one command X with hyphens turned into
// underscores; for example, "deny-emit-to" denies only "emit_to". substr(6) and substr(5) skip
// those two prefixes.
TEST(Manifests, NamingRuleAndNoExtras) {
  for (const auto& [key, m] : authority().manifests) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description.has_value()) << key << " " << id;
      EXPECT_FALSE(p.platforms.has_value()) << key << " " << id;
      EXPECT_FALSE(p.version.has_value()) << key << " " << id;
      // This scoped permission carries URL patterns and no commands, so it would fail both the
      // scope check and the naming check; TheOneScopedPermission covers it instead.
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(p.scope_allow.has_value() || p.scope_deny.has_value()) << key << " " << id;
      if (id.starts_with("allow-")) {
        EXPECT_EQ(p.commands_allowed, Strings{hyphen_to_underscore(id.substr(6))}) << id;
        EXPECT_TRUE(p.commands_denied.empty()) << id;
      } else {
        // Any id with neither prefix ends the test, because the naming rule cannot apply to it.
        ASSERT_TRUE(id.starts_with("deny-")) << key << " " << id;
        EXPECT_EQ(p.commands_denied, Strings{hyphen_to_underscore(id.substr(5))}) << id;
        EXPECT_TRUE(p.commands_allowed.empty()) << id;
      }
    }
    // Members of module sets are allow permissions of the same manifest.
    if (key == "core") continue;
    for (const std::string& member : m.default_set->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      EXPECT_TRUE(m.permissions.contains(member)) << key << " " << member;
    }
  }
}

// The permission ids come out sorted, with every allow before every deny, while the default-set
// members keep their listed order; for example, the opener set ends with "allow-default-urls"
// although that id sorts first.
TEST(Manifests, OrderedWalksAndSetOrders) {
  const auto& m = authority().manifests;
  // m.at throws for an unknown key, so a misspelled module name fails the test rather than
  // yielding an empty list.
  auto ids = [&](const char* key) {
    Strings out;
    for (const auto& [id, p] : m.at(key).permissions) out.push_back(id);
    return out;
  };
  EXPECT_EQ(ids("core:event"),
            (Strings{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten", "deny-emit",
                     "deny-emit-to", "deny-listen", "deny-unlisten"}));
  EXPECT_EQ(ids("opener"), (Strings{"allow-default-urls", "allow-open-path", "allow-open-url",
                                    "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                    "deny-reveal-item-in-dir"}));
  EXPECT_EQ(ids("updater"),
            (Strings{"allow-check", "allow-download", "allow-download-and-install", "allow-install",
                     "deny-check", "deny-download", "deny-download-and-install", "deny-install"}));
  EXPECT_EQ(ids("core:resources"), (Strings{"allow-close", "deny-close"}));
  const Strings path = ids("core:path");
  EXPECT_EQ(path.front(), "allow-basename");
  EXPECT_EQ(path.back(), "deny-resolve-external-bin");

  auto set = [&](const char* key) { return m.at(key).default_set->members; };
  EXPECT_EQ(set("core"),
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Cutting at the last colon turns "core:path:default" into "core:path", which must name a
  // manifest that has a default set.
  for (const std::string& member : set("core")) {
    const std::string key = member.substr(0, member.rfind(':'));
    ASSERT_TRUE(m.contains(key)) << member;
    EXPECT_TRUE(m.at(key).default_set.has_value()) << member;
  }
  EXPECT_EQ(set("core:event").front(), "allow-listen");
  EXPECT_EQ(set("opener"),
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_EQ(set("updater"), (Strings{"allow-check", "allow-download", "allow-install",
                                     "allow-download-and-install"}));
  EXPECT_EQ(set("core:webview"), (Strings{"allow-get-all-webviews", "allow-webview-position",
                                          "allow-webview-size", "allow-internal-toggle-devtools"}));
  const Strings window = set("core:window");
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window[6], "allow-is-fullscreen");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  const Strings path_set = set("core:path");
  EXPECT_EQ(path_set.front(), "allow-resolve-directory");
  EXPECT_EQ(path_set.back(), "allow-is-absolute");
  const Strings app = set("core:app");
  EXPECT_EQ(app.front(), "allow-version");
  EXPECT_EQ(app.back(), "allow-supports-multiple-windows");
}

// This is the only permission with a scope. It allows no command itself and only adds URL
// patterns, and its deny side must be absent, not merely empty.
TEST(Manifests, TheOneScopedPermission) {
  const shell::Permission& p =
      authority().manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(p.commands_allowed.empty());
  EXPECT_TRUE(p.commands_denied.empty());
  ASSERT_TRUE(p.scope_allow.has_value());
  EXPECT_FALSE(p.scope_deny.has_value()) << "absent, not an empty list";
  Strings urls;
  // Each allow entry is an object whose "url" is a string; at() throws on an entry without one.
  for (const auto& v : *p.scope_allow) urls.push_back(v.at("url").get<std::string>());
  EXPECT_EQ(urls, (Strings{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// The expected keys are built as "plugin:<module>|<command>", for example "plugin:event|emit_to",
// with modules and commands in sorted order. The resolved table must iterate in exactly this
// order, and updater, for instance, contributes no key.
TEST(ResolvedTables, KeysByModuleInOrder) {
  const std::pair<const char*, Strings> modules[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"input", {"pointer_trail"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory", "resolve_external_bin"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible", "show_menu"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_fullscreen",
        "theme",
        "title"}},
  };
  Strings expected;
  for (const auto& [module, commands] : modules) {
    for (const auto& c : commands) expected.push_back("plugin:" + std::string(module) + "|" + c);
  }
  const auto& allowed = authority().allowed_commands;
  Strings keys;
  std::size_t entries = 0;
  for (const auto& [key, list] : allowed) {
    keys.push_back(key);
    entries += list.size();
  }
  EXPECT_EQ(keys, expected);
  // There are 100 keys but 101 entries, because one key holds two entries; the next test names it.
  EXPECT_EQ(keys.size(), 100u);
  EXPECT_EQ(entries, 101u);
}

TEST(ResolvedTables, EntriesScopesAndEmptyTables) {
  const auto& a = authority();
  for (const auto& [key, list] : a.allowed_commands) {
    // "plugin:window|is_fullscreen" is the only key with two entries; every other key has exactly
    // one.
    const std::size_t want = key == "plugin:window|is_fullscreen" ? 2 : 1;
    ASSERT_EQ(list.size(), want) << key;
    for (const auto& e : list) {
      EXPECT_TRUE(e.local) << key;
      EXPECT_EQ(e.windows, Strings{"main"}) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
      EXPECT_TRUE(e.remote_urls.empty()) << key;
      // Only open_url's entry points at a scope, id 1, which is the single command scope checked
      // below.
      if (key == "plugin:opener|open_url") {
        EXPECT_EQ(e.scope_id, std::optional<std::uint64_t>(1));
      } else {
        EXPECT_FALSE(e.scope_id.has_value()) << key;
      }
    }
  }
  EXPECT_TRUE(a.denied_commands.empty());
  EXPECT_TRUE(a.global_scopes.empty());
  EXPECT_FALSE(a.has_app_manifest);

  ASSERT_EQ(a.command_scopes.size(), 1u);
  const shell::ResolvedScope& scope = a.command_scopes.at(1);
  ASSERT_EQ(scope.allow.size(), 2u);
  // The comparison is on dump() text, so the key order and escaping must match exactly. The two
  // patterns cover the downloads path on the host from api_host() and on the host from
  // dev_api_host().
  EXPECT_EQ(scope.allow[0].dump(),
            R"({"url":"https://)" + std::string(api_host()) + R"(/downloads/*"})");
  EXPECT_EQ(scope.allow[1].dump(),
            R"({"url":"https://)" + std::string(dev_api_host()) + R"(/downloads/*"})");
  EXPECT_TRUE(scope.deny.empty());

  // The cache holds a slot for scope 1, but nothing in these lookups fills its values.
  ASSERT_EQ(a.command_scope_cache.size(), 1u);
  EXPECT_TRUE(a.command_scope_cache.begin()->second.values.empty());
  EXPECT_EQ(a.command_scope_cache.begin()->first, 1u);
  EXPECT_TRUE(a.global_scope_cache.values.empty());
}

// A command is admitted only when the allowed table has an entry for it whose window pattern
// matches the label and the origin is local. Every refusal carries the same "not allowed by ACL"
// text.
TEST(ResolvedTables, WhatTheWindowMayAndMayNotInvoke) {
  struct Case {
    const char* command;
    const char* window;
    bool admitted;
  };
  const Case cases[] = {
      {"plugin:window|set_fullscreen", "main", true},
      {"plugin:window|is_fullscreen", "main", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:app|version", "main", true},
      {"plugin:image|new", "main", true},  // deny-new exists, but no grant names it
      {"plugin:tray|set_temp_dir_path", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|close", "main", false},
      {"plugin:window|toggle_maximize", "main", false},
      {"plugin:window|start_dragging", "main", false},
      {"plugin:app|exit", "main", false},
      {"plugin:webview|create_webview_window", "main", false},
      {"plugin:opener|open_path", "main", false},
      {"plugin:opener|reveal_item_in_dir", "main", false},
      {"plugin:updater|check", "main", false},
      {"plugin:updater|download_and_install", "main", false},
      {"save_png", "main", false},  // the own commands stand in no table
      {"plugin:window|is_fullscreen", "Main", false},
      {"plugin:window|is_fullscreen", "main2", false},
      {"plugin:window|is_fullscreen", "", false},
  };
  for (const Case& c : cases) {
    // The same label fills the first two fields. The third field is true here, and the remote case
    // below passes false, so it is refused although its labels are "main".
    shell::InvokeOrigin origin{c.window, c.window, true, "inkora://localhost/index.html"};
    auto r = authority().check_access(c.command, origin);
    EXPECT_EQ(r.ok(), c.admitted) << c.command << " from " << c.window;
    if (!c.admitted) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // The same window showing a remote page gets nothing.
  shell::InvokeOrigin remote{"main", "main", false, "https://elsewhere.example/"};
  EXPECT_FALSE(authority().check_access("plugin:window|is_fullscreen", remote).ok());
}

TEST(Wildcard, WholeTextCaseSensitiveStarAcrossSlashes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "", false},
      {"*", "", true},
      {"https://h/downloads/*", "https://h/downloads/", true},
      {"https://h/downloads/*", "https://h/downloads/a/b/c.exe", true},
      {"https://h/downloads/*", "https://h/downloads", false},
      {"https://h/downloads/*", "https://h/Downloads/x", false},
      {"https://h/downloads/*", "https://h.evil/downloads/x", false},
      {"https://h/downloads/*", "xhttps://h/downloads/x", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*.exe", "a/b.exe.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace inkora
