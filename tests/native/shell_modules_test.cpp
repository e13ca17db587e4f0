// The shell's window and app modules and the opener behind the real permission tables, with a
// recording backend in place of the desktop (the real window has its own tests).
#include <gtest/gtest.h>

#include <cctype>

#include "config.hpp"
#include "context.hpp"
#include "inkora/shell/core.hpp"
#include "windowless_backend.hpp"

namespace inkora::shell {
namespace {

// Answers only for the window labelled "main" and reports kWindowNotFound for any other label.
// Every address handed to open_url is kept, and fail_open makes opening fail. Calls it does not
// override go to the windowless base.
class RecordingBackend final : public testing::WindowlessBackend {
 public:
  // Each call counts, so a test can tell how often the command really reached the desktop.
  Result<bool> is_fullscreen(std::string_view label) override {
    ++queries;
    if (label != "main") return err(std::string(kWindowNotFound));
    return fullscreen;
  }
  // Calls `settled` before returning, so the command's answer is given inside the same
  // route_invoke call.
  Result<void> set_fullscreen(std::string_view label, bool value,
                              std::function<void()> settled) override {
    if (label != "main") return err(std::string(kWindowNotFound));
    fullscreen = value;
    settled();
    return {};
  }
  // The address is recorded before fail_open is checked, so a failed open still shows what the
  // desktop was handed.
  Result<void> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (fail_open) return err("no handler");
    return {};
  }

  bool fullscreen = false;
  int queries = 0;
  bool fail_open = false;
  std::vector<std::string> opened;
};

// The context from the embedded assets and both plug-ins are in place before the modules and the
// app handle are made from the core. The backend and the handler for the program's own commands
// are set afterwards.
class ShellModules : public ::testing::Test {
 protected:
  ShellModules() {
    core.context = inkora::build_app_context(inkora::embedded_assets());
    core.plugins.push_back(make_opener_plugin());
    core.plugins.push_back(make_updater_plugin());
    core.modules = make_core_modules(core);
    core.handle = make_app_handle(core);
    core.backend = &backend;
    // The program's own commands land here: each name is recorded and answered with null. A test
    // can then see which commands skipped the plug-in lookup.
    core.handler = [this](Invoke& invoke) {
      own.push_back(invoke.name);
      invoke.responder.resolve("null");
      return true;
    };
  }

  struct Answer {
    bool ok = false;
    std::string body;
  };

  // Sends one command as if from `window` on the index page and keeps its single answer. The
  // EXPECT fails when a command gave no answer before route_invoke returned.
  Answer route(std::string name, Json args = Json::object(), std::string window = "main") {
    Answer a;
    bool answered = false;
    // Both label fields of the origin take the window name, so a test that passes another window
    // changes both at once.
    InvokeOrigin origin{window, window, true, "inkora://localhost/index.html"};
    route_invoke(core, BridgeMessage{std::move(name), std::move(args)}, origin,
                 Responder([&](bool ok, std::string body) {
                   answered = true;
                   a = {ok, std::move(body)};
                 }));
    EXPECT_TRUE(answered);
    return a;
  }

  RecordingBackend backend;
  ShellCore core;
  std::vector<std::string> own;
};

TEST_F(ShellModules, FullscreenBothWaysAndItsArgumentErrors) {
  EXPECT_EQ(route("plugin:window|is_fullscreen", {{"label", "main"}}).body, "false");
  // queries counts the calls that reach the backend. After one routed query it must be 1, even
  // though the tables hold the command twice.
  EXPECT_EQ(backend.queries, 1) << "two equal entries, one run";
  EXPECT_EQ(route("plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}}).body,
            "null");
  EXPECT_EQ(route("plugin:window|is_fullscreen", {{"label", "main"}}).body, "true");
  EXPECT_EQ(route("plugin:window|set_fullscreen", {{"label", "main"}, {"value", false}}).body,
            "null");
  EXPECT_FALSE(backend.fullscreen);

  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Each answer is the JSON-quoted error text. Argument errors name the key and the command, while
  // "window not found" comes from the backend for the label "other".
  const Case cases[] = {
      {"plugin:window|is_fullscreen", {{"label", "other"}}, R"("window not found")"},
      {"plugin:window|set_fullscreen",
       {{"label", "other"}, {"value", true}},
       R"("window not found")"},
      {"plugin:window|is_fullscreen", Json::object(),
       R"("invalid args `label` for command `plugin:window|is_fullscreen`: command plugin:window|is_fullscreen missing required key label")"},
      {"plugin:window|set_fullscreen",
       {{"label", "main"}, {"value", "yes"}},
       R"("invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string \"yes\", expected a boolean")"},
      {"plugin:window|set_fullscreen",
       {{"label", "main"}},
       R"("invalid args `value` for command `plugin:window|set_fullscreen`: command plugin:window|set_fullscreen missing required key value")"},
  };
  // The first two cases do reach the backend but fail on the label. The rest fail in argument
  // parsing, before the backend is called.
  for (const Case& c : cases) {
    const Answer a = route(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.body, c.error) << c.command;
  }
  // The value "yes" must not be coerced to true, and no other refused call may have set the window
  // either.
  EXPECT_FALSE(backend.fullscreen) << "a refused call changed the window";
}

TEST_F(ShellModules, AnswersOfTheAdmittedCommands) {
  struct Case {
    const char* command;
    bool ok;
    std::string body;
  };
  // Three groups follow: answers of built commands; commands the tables admit but no module builds
  // ("not found"); and commands the tables refuse ("not allowed by ACL"). The bare
  // "plugin:window", which has no command part, is also refused.
  const Case cases[] = {
      {"plugin:app|version", true, R"("0.4.0")"},
      {"plugin:app|name", true, R"("Inkora")"},
      {"plugin:app|identifier", true, R"("com.brenlow.inkora")"},
      // Admitted by the tables, not built by this shell.
      {"plugin:app|toolkit_version", false, R"("Command plugin:app|toolkit_version not found")"},
      {"plugin:window|title", false, R"("Command plugin:window|title not found")"},
      {"plugin:menu|new", false, R"("Command plugin:menu|new not found")"},
      // Refused before any command runs.
      {"plugin:app|exit", false, R"("Command plugin:app|exit not allowed by ACL")"},
      {"plugin:window|set_title", false, R"("Command plugin:window|set_title not allowed by ACL")"},
      {"plugin:updater|install", false, R"("Command plugin:updater|install not allowed by ACL")"},
      {"plugin:opener|open_path", false, R"("Command plugin:opener|open_path not allowed by ACL")"},
      {"plugin:window", false, R"("Command plugin:window not allowed by ACL")"},
  };
  for (const Case& c : cases) {
    // Every case is routed with empty object arguments, since none of these commands needs any.
    const Answer a = route(c.command);
    EXPECT_EQ(a.ok, c.ok) << c.command;
    EXPECT_EQ(a.body, c.body) << c.command;
  }
  // The own commands pass without a lookup; they reach the program's handler.
  EXPECT_TRUE(route("save_png", {{"fileName", "x.png"}}).ok);
  EXPECT_EQ(own, std::vector<std::string>{"save_png"});
}

TEST_F(ShellModules, AnotherWindowLabelIsRefusedEverything) {
  // Labels are compared exactly. A different case, an extra suffix, the empty label and a prefix
  // are all refused before either module runs.
  for (const char* label : {"Main", "main2", "", "mai"}) {
    const Answer a = route("plugin:window|is_fullscreen", {{"label", "main"}}, label);
    EXPECT_EQ(a.body, R"("Command plugin:window|is_fullscreen not allowed by ACL")") << label;
    const Answer b =
        route("plugin:opener|open_url",
              {{"url", "https://" + std::string(inkora::api_host()) + "/downloads/a"}}, label);
    EXPECT_EQ(b.body, R"("Command plugin:opener|open_url not allowed by ACL")") << label;
  }
  // None of the refused open_url calls reached the backend.
  EXPECT_TRUE(backend.opened.empty());
}

TEST_F(ShellModules, OpenUrlOpensOnlyUnderTheDownloadFolders) {
  const std::string api(inkora::api_host()), dev(inkora::dev_api_host());
  // Upper-cases only the first letter of the host. A match must therefore ignore the case of the
  // host.
  auto capitalised = [](std::string host) {
    host[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[0])));
    return host;
  };
  struct Case {
    std::string url;
    bool opens;
    // An empty `handed` means the desktop must get the URL exactly as sent.
    std::string handed = "";  // what the desktop is given, when not the address as sent
  };
  const std::string downloads = "https://" + api + "/downloads/";
  const Case cases[] = {
      {"https://" + api + "/downloads/inkora-0.5.0.apk", true},
      {"https://" + dev + "/downloads/inkora-0.5.0.apk", true},
      {"https://" + api + "/downloads/android/2026/inkora.apk", true},
      {"https://" + api + "/downloads/", true},
      {"http://" + api + "/downloads/inkora.apk", false},
      {"https://elsewhere.example/downloads/inkora.apk", false},
      {"https://" + api + ".elsewhere.example/downloads/x", false},
      {"https://" + api + "/download/inkora.apk", false},
      {"https://" + api + "/downloads", false},
      {"https://" + api + "/Downloads/inkora.apk", false},
      // Judged and handed on as the desktop will read the address.
      {"https://" + capitalised(api) + "/downloads/x", true, downloads + "x"},
      {"HTTPS://" + api + ":443/downloads/./a/../x", true, downloads + "x"},
      {downloads + "a/%2e%2E/x?q=../..#/../..", true, downloads + "x?q=../..#/../.."},
      {downloads + "%2e%2e/x", false},
      {downloads + ".%2e/x", false},
      {downloads + "../x", false},
      {downloads + "a/../../x", false},
      {"https://" + api + "/downloads\\..\\x", false},
      {downloads + "..%2fx", false},
      {downloads + "..%2Fetc", false},
      {downloads + "%2e%2e%5cx", false},
      {downloads + "a%2f..%2f..%2fx", false},
      {downloads + "%252e%252e/x", true},  // decoded once it is "%2e%2e", a name of its own
      {"https://" + api + "@elsewhere.example/downloads/x", false},
      {"https://x@" + api + "/downloads/x", false},
      {"https://" + api + "%2fdownloads/x", false},
      {"mailto:teacher@example.org", false},
      {"tel:+441234567890", false},
      {"", false},
  };
  // The record is cleared per case, so each expectation sees only that case's call.
  for (const Case& c : cases) {
    backend.opened.clear();
    const Answer a = route("plugin:opener|open_url", {{"url", c.url}});
    if (c.opens) {
      EXPECT_TRUE(a.ok) << c.url << " " << a.body;
      EXPECT_EQ(backend.opened, std::vector<std::string>{c.handed.empty() ? c.url : c.handed});
    } else {
      // A refusal names the address as sent, not its normalised form, and is JSON-encoded like
      // every answer body.
      EXPECT_EQ(a.body, Json("Not allowed to open url " + c.url).dump()) << c.url;
      EXPECT_TRUE(backend.opened.empty()) << c.url;
    }
  }
  // From here on, the backend's own error text becomes the answer body.
  backend.fail_open = true;
  const Answer failed =
      route("plugin:opener|open_url", {{"url", "https://" + api + "/downloads/x"}});
  EXPECT_EQ(failed.body, R"("no handler")");
  // A URL that is not a string fails in argument parsing, before any scope check.
  EXPECT_EQ(
      route("plugin:opener|open_url", {{"url", 5}}).body,
      R"("invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, expected a string")");
}

TEST(OpenerScope, DeniedPatternsWinAndTheGlobalScopeCounts) {
  RecordingBackend backend;
  ShellCore core;
  // Builds its own permission tables in place of the generated ones. open_url is admitted twice,
  // both times with scope 7.
  auto authority = std::make_shared<RuntimeAuthority>();
  ResolvedCommand entry;
  entry.windows = {"main"};
  entry.scope_id = 7;
  authority->allowed_commands["plugin:opener|open_url"] = {entry, entry};
  // Scope 7 allows a.example and denies a.example/private. The first list is the allow list and
  // the second the deny list.
  authority->command_scopes[7] = {{Json{{"url", "https://a.example/*"}}},
                                  {Json{{"url", "https://a.example/private/*"}}}};
  // The opener's global scope allows b.example and denies nothing. An address admitted only here
  // still opens.
  authority->global_scopes["opener"] = {{Json{{"url", "https://b.example/*"}}}, {}};
  core.context.authority = authority;
  core.plugins.push_back(make_opener_plugin());
  core.handle = make_app_handle(core);
  core.backend = &backend;
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://a.example/x", true},
      {"https://b.example/x", true},
      {"https://a.example/private/x", false},
      {"https://c.example/x", false},
  };
  // a.example/private/x matches the allow pattern too, but the deny pattern wins. c.example
  // matches nothing.
  for (const Case& c : cases) {
    bool ok = false;
    route_invoke(core, BridgeMessage{"plugin:opener|open_url", {{"url", c.url}}},
                 InvokeOrigin{"main", "main", true, ""},
                 Responder([&](bool answer_ok, std::string) { ok = answer_ok; }));
    EXPECT_EQ(ok, c.opens) << c.url;
  }
  // Exactly the two admitted addresses reached the desktop, in case order, and each only once
  // despite the doubled entry.
  EXPECT_EQ(backend.opened,
            (std::vector<std::string>{"https://a.example/x", "https://b.example/x"}));
}

}  // namespace
}  // namespace inkora::shell
