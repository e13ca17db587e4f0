// The native host's process entry: configure the shell, build the context, run.
#pragma once

#include <pthread.h>

#include <functional>

#include "inkora/shell/context.hpp"

namespace inkora {

// What start-up takes from its surroundings; run() passes the real ones.
struct StartupHooks {
  // Runs on the context thread; a thrown error is that thread's failure.
  std::function<shell::AppContext()> build_context;
  int (*create_thread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;
};

// Never returns: the shell's event loop takes over, and every failure ends the process (101).
[[noreturn]] void run();
[[noreturn]] void run_with(const StartupHooks& hooks);

}  // namespace inkora
