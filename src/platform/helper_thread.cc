#include "platform/helper_thread.h"

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <utility>

namespace kelvor::platform {
namespace {

thread_local bool on_helper = false;

bool ProcessorsAllowed(cpu_set_t* cpus) {
  return ::sched_getaffinity(0, sizeof *cpus, cpus) == 0;
}

// A helper may run on any processor the process may, but the caller's: a
// new thread put beside its maker often waits for the maker to yield
// before it starts at all.
void AwayFromCaller(pthread_attr_t& attributes) {
  cpu_set_t cpus;
  if (!ProcessorsAllowed(&cpus) || CPU_COUNT(&cpus) < 2) return;
  const int here = ::sched_getcpu();
  if (here >= 0) CPU_CLR(here, &cpus);
  ::pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus);
}

}  // namespace

// The helper inherits the mask in force while it is made: every signal
// blocked, the caller's own mask back at once after.
int HelperThread::Start(void (*run)(void*), void* argument) {
  run_ = run;
  argument_ = argument;
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  AwayFromCaller(attributes);
  sigset_t all;
  sigset_t kept;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &kept);
  const int error = ::pthread_create(&thread_, &attributes, Run, this);
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  ::pthread_attr_destroy(&attributes);
  running_ = error == 0;
  return error;
}

void HelperThread::Join() {
  if (!running_) return;
  ::pthread_join(thread_, nullptr);
  running_ = false;
}

void* HelperThread::Run(void* self) {
  on_helper = true;
  const auto* helper = static_cast<HelperThread*>(self);
  helper->run_(helper->argument_);
  return nullptr;
}

bool OnHelperThread() {
  return on_helper;
}

int ProcessorsAvailable() {
  cpu_set_t cpus;
  return ProcessorsAllowed(&cpus) ? std::max(CPU_COUNT(&cpus), 1) : 1;
}

Worker::Worker(std::function<void()> work) : work_(std::move(work)) {
  if (helper_.Start(Run, this) != 0) work_();
}

void Worker::Run(void* self) {
  static_cast<Worker*>(self)->work_();
}

}  // namespace kelvor::platform
