// SPDX-License-Identifier: BSL-1.0

// A program served by the library that loads PLUGIN (plugin.cc) by dlopen.
// Its own threads' exceptions left caught are destroyed; the plugin's own
// copy of the C++ runtime keeps the plugin's on records the library never
// sees, so none of those is. Exits 0 when both hold.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>

namespace {

constexpr int threads = 4;
std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
};

void *leave_caught(void *) {
  std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Counted();
    } catch (Counted &) {
      std::longjmp(out, 1);
    }
  }
  return nullptr;
}

}  // namespace

int main() {
  for (int i = 0; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, leave_caught, nullptr) != 0) return 2;
    pthread_join(thread, nullptr);
  }
  void *plugin = dlopen(PLUGIN, RTLD_NOW);
  if (plugin == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return 2;
  }
  using run = int(int);
  auto *plugin_destroyed =
      reinterpret_cast<run *>(dlsym(plugin, "plugin_destroyed"));
  if (plugin_destroyed == nullptr) return 2;
  const int in_plugin = plugin_destroyed(threads);
  std::printf(
      "destroyed at thread end: %d of %d in the program, %d of %d "
      "in the plugin with its own runtime\n",
      destroyed.load(), threads, in_plugin, threads);
  return destroyed == threads && in_plugin == 0 ? 0 : 1;
}
