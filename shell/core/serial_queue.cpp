// The serial queue: one worker, tasks in the order posted, and a bounded wait for them all.
#include <condition_variable>
#include <deque>
#include <thread>

#include "inkora/shell/shell.hpp"

namespace inkora::shell {

struct SerialQueue::Impl {
  std::mutex mutex;
  std::condition_variable wake;  // the worker: a task was posted, or the queue ends
  std::condition_variable idle;  // drain: the last task has run
  std::deque<std::function<void()>> queue;
  bool running = false;  // a task is under way
  bool stopping = false;
  std::thread worker;

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        running = false;
        if (queue.empty()) idle.notify_all();
        wake.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;  // stopping, and nothing left to run
        task = std::move(queue.front());
        queue.pop_front();
        running = true;
      }
      task();
    }
  }
};

SerialQueue::SerialQueue() : impl_(std::make_unique<Impl>()) {
  impl_->worker = std::thread([this] { impl_->work(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->worker.join();
}

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(task));
  }
  impl_->wake.notify_one();
}

bool SerialQueue::drain(std::chrono::milliseconds limit) {
  if (std::this_thread::get_id() == impl_->worker.get_id()) return false;
  std::unique_lock lock(impl_->mutex);
  return impl_->idle.wait_for(lock, limit, [&] { return impl_->queue.empty() && !impl_->running; });
}

}  // namespace inkora::shell
