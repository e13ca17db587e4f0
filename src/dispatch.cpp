#include "dispatch.hpp"

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "board_store.hpp"
#include "config.hpp"
#include "inkora/contract.hpp"
#include "json_check.hpp"
#include "save_png.hpp"
#include "update.hpp"

namespace inkora {

namespace {

// A text answer is handed over as the text: the bridge quotes it, or, for a loaded board of up to
// 100 MB, gives it to the page as it is.
void answer(shell::Invoke& invoke, Result<std::string>&& r) {
  if (r.ok()) {
    invoke.responder.resolve_text(std::move(r.value()));
  } else {
    invoke.responder.reject(r.error());
  }
}

void answer(shell::Invoke& invoke, Result<std::optional<std::string>>&& r) {
  if (!r.ok()) return invoke.responder.reject(r.error());
  if (r.value()) return invoke.responder.resolve_text(std::move(*r.value()));
  invoke.responder.resolve("null");
}

void answer(shell::Invoke& invoke, Result<std::optional<update::UpdateInfo>>&& r) {
  if (!r.ok()) return invoke.responder.reject(r.error());
  invoke.responder.resolve(r.value() ? update::to_json(*r.value()) : "null");
}

void answer(shell::Invoke& invoke, Result<void>&& r) {
  if (r.ok()) {
    invoke.responder.resolve("null");
  } else {
    invoke.responder.reject(r.error());
  }
}

// Reads the string arguments in the order given; the first that fails is the answer and the
// body does not run.
template <std::size_t N, class Body>
bool run_with_strings(shell::Invoke& invoke, const std::array<std::string_view, N>& keys,
                      Body body) {
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    auto v = invoke.take_string_arg(keys[i]);
    if (!v) {
      invoke.responder.reject(v.error());
      return true;
    }
    values[i] = std::move(*v);
  }
  answer(invoke, std::apply([&](auto&... a) { return body(*invoke.app, a...); }, values));
  return true;
}

// The user's files are written on the app's file queue, off the UI thread: a 20 MB board or a
// large picture would stall the window. One queue keeps saves in the order the page sent them,
// never lets a load interleave with a save, and is drained before the process ends.
template <std::size_t N, class Body>
bool run_on_file_queue(shell::Invoke& invoke, const std::array<std::string_view, N>& keys,
                       Body body) {
  auto task = std::make_shared<shell::Invoke>(std::move(invoke));
  task->app->file_queue().post(
      [task, keys, body = std::move(body)] { run_with_strings<N>(*task, keys, body); });
  return true;
}

bool run_save_png(shell::Invoke& invoke) {
  return run_on_file_queue<2>(
      invoke, contract::args::save_png,
      [](const shell::AppHandle& app, const std::string& file_name, const std::string& data) {
        return save_png(app, file_name, data);
      });
}

// The window's board store, managed by the application as it is built.
std::shared_ptr<BoardStore> board_store(shell::Invoke& invoke) {
  auto store = invoke.app->state().get<BoardStore>(kBoardStoreKey);
  if (!store) {
    invoke.responder.reject(store.error());
    return nullptr;
  }
  return (*store)->shared_from_this();
}

bool run_load_boards(shell::Invoke& invoke) {
  std::shared_ptr<shell::AppHandle> app = invoke.app;
  auto store = board_store(invoke);
  if (!store) return true;
  run_on_file_queue<0>(invoke, contract::args::load_boards, [store](const shell::AppHandle& a) {
    if (auto early = store->take_early_load(a)) return std::move(*early);
    return store->load(a);
  });
  // The page loads at start: a picture cut short by a kill goes then, once the board is answered,
  // and from then on the board is kept on disk.
  app->file_queue().post([app, store] {
    remove_picture_leftovers(*app);
    store->keep_on_disk(app);
  });
  return true;
}

bool run_save_boards(shell::Invoke& invoke) {
  auto store = board_store(invoke);
  if (!store) return true;
  return run_on_file_queue<1>(invoke, contract::args::save_boards,
                              [store](const shell::AppHandle& app, const std::string& data) {
                                auto saved = store->save(app, data);
                                if (saved) app.notes_saved();
                                return saved;
                              });
}

bool run_update_fetch(shell::Invoke& invoke) {
  // The whole invoke moves into a task on the runtime; nobody waits for it.
  auto task = std::make_shared<shell::Invoke>(std::move(invoke));
  task->app->runtime().spawn([task] {
    shell::AppHandle& app = *task->app;
    auto pending = app.state().get<update::Pending>("pending");
    if (!pending) return task->responder.reject(pending.error());
    auto endpoint = task->take_string_arg(contract::args::update_fetch[0]);
    if (!endpoint) return task->responder.reject(endpoint.error());
    // The answer comes from the download's own worker when there is a package to fetch; the
    // callback holds the invoke, and through it the app and its pending state, until then.
    update::update_fetch_then(
        app, **pending, *endpoint, update_domain(),
        [task](Result<std::optional<update::UpdateInfo>> r) { answer(*task, std::move(r)); });
  });
  return true;
}

bool run_update_install(shell::Invoke& invoke) {
  shell::AppHandle& app = *invoke.app;
  auto pending = app.state().get<update::Pending>("pending");
  if (!pending) {
    invoke.responder.reject(pending.error());
    return true;
  }
  // On success the process has ended and nothing is answered.
  auto r = update::update_install(app, **pending);
  if (!r) invoke.responder.reject(r.error());
  return true;
}

}  // namespace

bool dispatch_command(shell::Invoke& invoke) {
  const auto command = contract::match_command(invoke.name);
  if (!command) return false;
  // No default: a command the table adds and this switch lacks fails to compile.
  switch (*command) {
    case contract::Command::save_png:
      return run_save_png(invoke);
    case contract::Command::load_boards:
      return run_load_boards(invoke);
    case contract::Command::save_boards:
      return run_save_boards(invoke);
    case contract::Command::update_fetch:
      return run_update_fetch(invoke);
    case contract::Command::update_install:
      return run_update_install(invoke);
  }
  return false;
}

}  // namespace inkora
