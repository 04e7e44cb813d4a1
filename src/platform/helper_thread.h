// Helper threads: work that runs beside the program's main thread, which
// waits for it before it uses what it did. A helper is made with every
// signal blocked, so signals keep reaching the main thread, and it never
// ends the process itself: CheckInterrupt leaves a noted signal to the
// main thread. A helper does nothing but its own work: no dialogue, no
// exit, no fatal stop.
#pragma once

#include <pthread.h>

#include <functional>

namespace kelvor::platform {

// One helper, started and joined by hand. No destructor joins it: a table
// of them may outlive a process that ends (exit, a signal) while one runs.
class HelperThread {
 public:
  // Starts `run(argument)` on a helper; the system's error when no thread
  // can be made, and then nothing runs.
  int Start(void (*run)(void*), void* argument);
  // Waits for the helper to end, if one was started and not yet joined.
  void Join();
  bool Running() const { return running_; }

 private:
  static void* Run(void* self);

  pthread_t thread_{};
  void (*run_)(void*) = nullptr;
  void* argument_ = nullptr;
  bool running_ = false;
};

// Whether the calling thread is a helper.
bool OnHelperThread();
// How many processors the process may run on; at least 1.
int ProcessorsAvailable();

// Work on a helper for as long as the object lives: it is joined at the
// latest when the object goes. Where no thread can be made, the work is
// done at once, on the calling thread, before the constructor returns.
class Worker {
 public:
  explicit Worker(std::function<void()> work);
  ~Worker() { Join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  void Join() { helper_.Join(); }

 private:
  static void Run(void* self);

  std::function<void()> work_;
  HelperThread helper_;
};

}  // namespace kelvor::platform
