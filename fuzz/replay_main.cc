// The harnesses without libFuzzer: each input named on the command line,
// or each file under a directory named there, in the order of their
// names, goes to LLVMFuzzerTestOneInput once. A sanitizer report or an
// end by a trap or an abort names the input it came on; memory still
// held once all have run is a leak of one of them. Prints how many inputs
// ran.

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The input on the way, for the last words of a failed run.
char current[4096] = "(none yet)";

void NameTheInput() {
  const char before[] = "\nreplay: failed on the input ";
  ssize_t ignored = ::write(2, before, sizeof before - 1);
  ignored = ::write(2, current, std::strlen(current));
  ignored = ::write(2, "\n", 1);
  (void)ignored;
}

extern "C" void OnFatalSignal(int signal) {
  NameTheInput();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void NameTheInputOnFailure() {
  __sanitizer_set_death_callback(NameTheInput);
  for (int signal : {SIGILL, SIGABRT, SIGTRAP}) std::signal(signal, OnFatalSignal);
}

// The files ARGUMENT stands for: itself, or those under it, by name.
std::vector<std::string> InputsOf(const std::string& argument) {
  if (!fs::exists(argument)) {
    std::fprintf(stderr, "replay: no input %s\n", argument.c_str());
    std::exit(2);
  }
  if (!fs::is_directory(argument)) return {argument};
  std::vector<std::string> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(argument))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Replay(const std::string& path) {
  std::snprintf(current, sizeof current, "%s", path.c_str());
  const std::string bytes = BytesOf(path);
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  NameTheInputOnFailure();
  long count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& input : InputsOf(argv[i])) {
      Replay(input);
      ++count;
    }
  }
  std::snprintf(current, sizeof current, "(none: a leak is of any of the %ld inputs)", count);
  __lsan_do_leak_check();
  std::printf("replayed %ld inputs, clean\n", count);
  return 0;
}
