// Build-time generator: reads the page–host contract (config/contract.json) and writes the host's
// side as a C++ header of constants and the command matcher, or the page's side as a TypeScript
// module holding the same table. Both ends come from the one table, so they cannot disagree.
//
//   gen_contract hpp <contract.json> <out.hpp>
//   gen_contract ts <contract.json> <out.ts>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_literal.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Keys of the table that only explain it.
constexpr std::string_view kCommentKey = "//";
// The shell routes names with this prefix to its modules; the program's own never carry it.
constexpr std::string_view kShellPrefix = "plugin:";
// Joins the members of a union type.
constexpr std::string_view kUnion = " | ";

// Throws instead of exiting, so the one catch in main reports every failure, including nlohmann's
// parse and at() exceptions, with the same "gen_contract:" prefix and exit code 1.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Reads the file as raw bytes and parses it. ordered_json keeps the table's key order, and the
// enum, kCommands, the error constants and the TypeScript exports all follow that order.
Json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return Json::parse(s.str());
}

// The table without its explanations, as both ends carry it.
Json without_comments(const Json& j) {
  // Recurses only through objects. Arrays and scalars are returned unchanged, so a "//" key is
  // dropped from nested objects but kept inside array elements.
  if (!j.is_object()) return j;
  Json out = Json::object();
  for (const auto& [k, v] : j.items()) {
    if (k != kCommentKey) out[k] = without_comments(v);
  }
  return out;
}

// Callers pass `where` so the message names the offending entry. An empty `where` is used only
// where read_contract has already checked the key.
std::string text(const Json& j, const std::string& where) {
  if (!j.is_string()) fail(where + ": expected a text");
  return j.get<std::string>();
}

// Lowercase ASCII letters and underscores only, starting with a letter. "save_note" passes;
// "save2", "_x" and "Save" fail.
bool is_snake(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::islower(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Starts with a lowercase letter, then letters or digits only. "unknownPath" and "path2" pass;
// "unknown_path" fails.
bool is_camel(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Every member of a type text is a word of the vocabulary or a declared type.
void check_type(const std::string& type, const std::set<std::string>& declared,
                const std::string& where) {
  // Splits on exactly " | ". For "string | null" the loop yields "string" and then "null". On the
  // last member `to` is npos, and substr takes the rest. "string|null" is read as a single unknown
  // member and fails.
  static const std::set<std::string> words = {"string", "boolean", "null", "never"};
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = type.find(kUnion, from);
    const std::string member = type.substr(from, to - from);
    if (!words.contains(member) && !declared.contains(member))
      fail(where + ": unknown type " + member);
    if (to == std::string::npos) return;
    from = to + kUnion.size();
  }
}

// host is true when the program's own dispatcher handles the command and false when the shell
// does.
struct Command {
  std::string name;
  bool host = false;
  std::vector<std::pair<std::string, std::string>> args;  // key, type; in reading order
};

// Built once by read_contract and afterwards only read, by header or typescript.
struct Contract {
  Json table;  // without comments
  std::vector<Command> commands;
  std::vector<std::pair<std::string, std::string>> errors;  // id, text
};

Contract read_contract(const Json& doc) {
  // The comment-free table is kept whole, because typescript exports it unchanged.
  Contract c{without_comments(doc), {}, {}};
  const Json& t = c.table;
  for (const char* key : {"bridge", "hooks", "types", "commands", "errors"}) {
    if (!t.contains(key) || !t.at(key).is_object()) fail(std::string("missing ") + key);
  }
  // Error ids are collected first so each command's errors list can be checked against them
  // further down.
  for (const auto& [id, v] : t.at("errors").items()) {
    if (!is_camel(id)) fail("error id not camelCase: " + id);
    c.errors.emplace_back(id, text(v, "error " + id));
  }
  std::set<std::string> error_ids;
  for (const auto& e : c.errors) error_ids.insert(e.first);
  std::set<std::string> types;
  // Every type name is gathered before any field is checked, so a field may name a type declared
  // later in the table, or its own type.
  for (const auto& [name, fields] : t.at("types").items()) types.insert(name);
  for (const auto& [name, fields] : t.at("types").items()) {
    for (const auto& [key, type] : fields.items())
      check_type(text(type, name + "." + key), types, name + "." + key);
  }
  for (const auto& [name, v] : t.at("commands").items()) {
    Command cmd{name, false, {}};
    const std::string by = text(v.at("by"), name + " by");
    if (by != "host" && by != "shell") fail(name + ": by is host or shell");
    cmd.host = by == "host";
    // With by "host", "save_note" passes. With by "shell", "plugin:dialog|open" passes. "plugin:x"
    // by host and "save_note" by shell both fail.
    const bool prefixed = name.starts_with(kShellPrefix);
    if (cmd.host ? (prefixed || !is_snake(name)) : !prefixed)
      fail(name + ": a host command is snake_case, a shell command starts with plugin:");
    // Arguments keep the table's order, and that order becomes the order of the generated
    // args::<name> array.
    for (const auto& [key, type] : v.at("args").items()) {
      const std::string tx = text(type, name + " " + key);
      check_type(tx, types, name + " " + key);
      // The dispatcher reads texts only.
      if (cmd.host && tx != "string") fail(name + " " + key + ": a host argument is a string");
      if (!is_camel(key)) fail(name + ": argument not camelCase: " + key);
      cmd.args.emplace_back(key, tx);
    }
    check_type(text(v.at("answer"), name + " answer"), types, name + " answer");
    // v.at("errors") must exist; a missing key throws from at(). Each element must be a text
    // naming a declared error id.
    for (const auto& e : v.at("errors")) {
      if (!error_ids.contains(text(e, name + " errors")))
        fail(name + ": unknown error " + e.dump());
    }
    c.commands.push_back(std::move(cmd));
  }
  // These reads only check that the four keys exist and hold texts. header reads them again
  // without checks, relying on this.
  for (const char* key : {"global", "closeFlush"}) text(t.at("bridge").at(key), key);
  for (const char* key : {"flush", "rewrite"}) text(t.at("hooks").at(key), key);
  return c;
}

std::string literal(std::string_view s) { return inkora::gen::cpp_literal(s); }

// "unknownPath" -> "kUnknownPath".
std::string constant(std::string_view id) {
  // Expects a non-empty id. Every id reaching here has passed is_camel, which rejects the empty
  // text.
  std::string out = "k";
  out += static_cast<char>(std::toupper(static_cast<unsigned char>(id[0])));
  out += id.substr(1);
  return out;
}

std::string header(const Contract& c) {
  std::ostringstream o;
  o << "// Made by gen_contract from config/contract.json; edit the table, not this file.\n"
       "#pragma once\n\n#include <array>\n#include <cstddef>\n#include <optional>\n"
       "#include <span>\n#include <string_view>\n\nnamespace inkora::contract {\n\n";
  const Json& t = c.table;
  o << "// The injected bridge's global and the member the host runs as the window closes.\n"
    << "inline constexpr std::string_view kBridgeGlobal = "
    << literal(text(t["bridge"]["global"], "")) << ";\n"
    << "inline constexpr std::string_view kCloseFlush = "
    << literal(text(t["bridge"]["closeFlush"], "")) << ";\n"
    << "// What the page offers the host on window.\n"
    << "inline constexpr std::string_view kFlushHook = " << literal(text(t["hooks"]["flush"], ""))
    << ";\n"
    << "inline constexpr std::string_view kRewriteHook = "
    << literal(text(t["hooks"]["rewrite"], "")) << ";\n"
    << "// The host's calls of them, as scripts it runs in the page; a page without them is left "
       "be.\n"
    << "inline constexpr char kRewriteCall[] = "
    << literal("window." + text(t["hooks"]["rewrite"], "") + "?.();") << ";\n"
    << "inline constexpr char kCloseFlushCall[] = "
    << literal("return await window." + text(t["bridge"]["global"], "") + "?." +
               text(t["bridge"]["closeFlush"], "") + "?.() ?? null;")
    << ";\n\n// Fixed error texts.\n";
  for (const auto& [id, tx] : c.errors)
    o << "inline constexpr std::string_view " << constant(id) << " = " << literal(tx) << ";\n";

  std::vector<const Command*> host;
  for (const Command& cmd : c.commands) {
    if (cmd.host) host.push_back(&cmd);
  }
  // Host command names become enumerator and args member names verbatim. is_snake limits them to
  // lowercase letters and underscores.
  o << "\n// The program's own commands, in the table's order.\nenum class Command {";
  for (std::size_t i = 0; i < host.size(); ++i) o << (i ? ", " : " ") << host[i]->name;
  o << " };\n\n// Each command's argument keys, in the order they are read.\nnamespace args {\n";
  for (const Command* cmd : host) {
    // A command without arguments gets std::array<std::string_view, 0>{}.
    o << "inline constexpr std::array<std::string_view, " << cmd->args.size() << "> " << cmd->name
      << "{";
    for (std::size_t i = 0; i < cmd->args.size(); ++i)
      o << (i ? ", " : "") << literal(cmd->args[i].first);
    o << "};\n";
  }
  // Each kCommands row pairs a name with its enumerator and a span over that command's args array.
  o << "}  // namespace args\n\nstruct CommandEntry {\n  std::string_view name;\n"
       "  Command command;\n  std::span<const std::string_view> args;\n};\n\n"
    << "inline constexpr std::array<CommandEntry, " << host.size() << "> kCommands{{\n";
  for (const Command* cmd : host)
    o << "    {" << literal(cmd->name) << ", Command::" << cmd->name << ", args::" << cmd->name
      << "},\n";
  o << "}};\n\n// The shell's commands that the page calls.\n";
  std::vector<const Command*> shell;
  for (const Command& cmd : c.commands) {
    if (!cmd.host) shell.push_back(&cmd);
  }
  o << "inline constexpr std::array<std::string_view, " << shell.size() << "> kShellCommands{";
  for (std::size_t i = 0; i < shell.size(); ++i) o << (i ? ", " : "") << literal(shell[i]->name);
  o << "};\n\n";

  // Matching on the name's bytes: one switch on the length, then one comparison per name of
  // that length; nothing is allocated.
  std::map<std::size_t, std::vector<const Command*>> by_length;
  // std::map keeps the cases in ascending length. For example, "open" and "save" share case 4 and
  // "save_note" gets case 9.
  for (const Command* cmd : host) by_length[cmd->name.size()].push_back(cmd);
  o << "// The program's command named exactly `name`, or none.\n"
       "constexpr std::optional<Command> match_command(std::string_view name) {\n"
       "  switch (name.size()) {\n";
  for (const auto& [length, cmds] : by_length) {
    o << "    case " << length << ":\n";
    for (const Command* cmd : cmds)
      o << "      if (name == " << literal(cmd->name) << ") return Command::" << cmd->name << ";\n";
    // Every case ends in a return, so a length with no matching name never falls through into the
    // next case.
    o << "      return std::nullopt;\n";
  }
  o << "    default:\n      return std::nullopt;\n  }\n}\n\n}  // namespace inkora::contract\n";
  return o.str();
}

// One export a part of the table, so that a page script carries only the parts it uses.
std::string typescript(const Contract& c) {
  std::string out =
      "// Made by gen_contract from config/contract.json (make contract); a test holds it to the\n"
      "// table. The page's types are drawn from it in shell/js/client.ts.\n";
  // Each top-level key becomes its own export, dumped with two-space indentation. "as const" keeps
  // the literal types for the page's side.
  for (const auto& [key, part] : c.table.items())
    out += "\nexport const " + key + " = " + part.dump(2) + " as const;\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument count other than three leaves form empty and prints the usage. Exit code 2 marks
  // bad usage; exit code 1 marks a failed run.
  const std::string form = argc == 4 ? argv[1] : "";
  if (form != "hpp" && form != "ts") {
    std::cerr << "usage: gen_contract hpp|ts <contract.json> <out>\n";
    return 2;
  }
  try {
    const Contract c = read_contract(read_json(argv[2]));
    // The table is read, checked and turned into text before the output file is opened, so a bad
    // table leaves an earlier output file untouched.
    const std::string out_text = form == "hpp" ? header(c) : typescript(c);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << out_text;
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!out) {
      std::cerr << "gen_contract: cannot write " << argv[3] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "gen_contract: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
