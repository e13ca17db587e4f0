#include "dispatch.hpp"

#include <optional>
#include <string>

#include "boards.hpp"
#include "json_check.hpp"
#include "save_png.hpp"

namespace inkora {

namespace {

std::string encode(const std::string& text) { return json_quote(text); }
std::string encode(const std::optional<std::string>& text) {
  return text ? json_quote(*text) : "null";
}

template <class T>
void answer(shell::Invoke& invoke, const Result<T>& r) {
  if (r.ok()) {
    invoke.responder.resolve(encode(r.value()));
  } else {
    invoke.responder.reject(r.error());
  }
}

void answer(shell::Invoke& invoke, const Result<void>& r) {
  if (r.ok()) {
    invoke.responder.resolve("null");
  } else {
    invoke.responder.reject(r.error());
  }
}

// Arguments are read in order; the first that fails is the answer and the body does not run.
bool run_save_png(shell::Invoke& invoke) {
  const shell::AppHandle& app = *invoke.app;
  auto file_name = invoke.string_arg("fileName");
  if (!file_name) {
    invoke.responder.reject(file_name.error());
    return true;
  }
  auto data = invoke.string_arg("dataBase64");
  if (!data) {
    invoke.responder.reject(data.error());
    return true;
  }
  answer(invoke, save_png(app, *file_name, *data));
  return true;
}

bool run_load_boards(shell::Invoke& invoke) {
  answer(invoke, load_boards(*invoke.app));
  return true;
}

bool run_save_boards(shell::Invoke& invoke) {
  const shell::AppHandle& app = *invoke.app;
  auto data = invoke.string_arg("data");
  if (!data) {
    invoke.responder.reject(data.error());
    return true;
  }
  answer(invoke, save_boards(app, *data));
  return true;
}

}  // namespace

bool dispatch_command(shell::Invoke& invoke) {
  const std::string& name = invoke.name;
  // One switch on the length, then at most two comparisons.
  switch (name.size()) {
    case 8:
      if (name == "save_png") return run_save_png(invoke);
      return false;
    case 11:
      if (name == "load_boards") return run_load_boards(invoke);
      if (name == "save_boards") return run_save_boards(invoke);
      return false;
    case 12:  // update_fetch: arrives with the updater's commands
    case 14:  // update_install: likewise
    default:
      return false;
  }
}

}  // namespace inkora
