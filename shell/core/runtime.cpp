// A small fixed pool of worker threads; tasks are fire and forget.
#include <condition_variable>
#include <deque>
#include <thread>

#include "inkora/shell/shell.hpp"

namespace inkora::shell {

// All workers share this one mutex, which guards both the queue and `stopping`.
struct Runtime::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::vector<std::thread> workers;

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        // Once `stopping` is set, workers still empty the queue first, so each task spawned before
        // destruction runs.
        if (queue.empty()) return;  // stopping, and nothing left to run
        task = std::move(queue.front());
        queue.pop_front();
      }
      // The task runs with the lock released, so other workers keep taking tasks and a task may
      // spawn more.
      task();
    }
  }
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = 1;
  // A count of zero still gets one worker.
  for (unsigned i = 0; i < threads; ++i) impl_->workers.emplace_back([this] { impl_->work(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // The destructor waits here until every worker has finished its last task.
  for (auto& w : impl_->workers) w.join();
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(task));
  }
  impl_->wake.notify_one();
}

}  // namespace inkora::shell
