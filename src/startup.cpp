// Start-up: plug-ins, managed update state, the dispatcher, the context on its own thread, run.
#include "startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "board_store.hpp"
#include "context.hpp"
#include "dispatch.hpp"
#include "inkora/shell/shell.hpp"
#include "update.hpp"

namespace inkora {
namespace {

// The generated context is built by deeply nested code; it gets a stack of its own this size.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// Exit status of every fatal start-up stop.
constexpr int kFatalStatus = 101;
// Names the context thread in its failure report and in the system's thread list.
constexpr const char* kContextThreadName = "inkora-context";

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(kFatalStatus);
}

struct ContextJob {
  const StartupHooks* hooks = nullptr;
  std::optional<shell::AppContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  std::string failure;
  try {
    job->context.emplace(job->hooks->build_context());
    return nullptr;
  } catch (const std::bad_alloc&) {
    // Out of memory is no start-up failure: stop at once, releasing nothing.
    std::fputs("memory allocation failed while building the application context\n", stderr);
    std::abort();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, failure.c_str());
  return nullptr;
}

}  // namespace

void run_with(const StartupHooks& hooks) {
  auto builder = shell::Builder::with_defaults();
  builder.plugin(shell::make_opener_plugin());
  builder.plugin(shell::make_updater_plugin());
  builder.plugin(make_early_load_plugin());
  builder.manage(std::make_shared<update::Pending>());
  builder.manage(std::make_shared<BoardStore>());
  builder.invoke_handler(dispatch_command);

  ContextJob job;
  job.hooks = &hooks;
  pthread_t thread{};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    if (rc == 0) rc = hooks.create_thread(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)) +
          " (os error " + std::to_string(rc) + ")");
  }
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to create the generated application context");

  auto app = builder.build(std::move(*job.context));
  if (!app) fatal("error while running inkora: " + app.error());
  app.value()->run([] {});
  std::abort();  // the event loop never hands back
}

void run() {
  StartupHooks hooks;
  hooks.build_context = [] { return build_app_context(embedded_assets()); };
  run_with(hooks);
}

}  // namespace inkora
