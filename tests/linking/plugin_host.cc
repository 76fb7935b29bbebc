// SPDX-License-Identifier: BSL-1.0

// A program served by the library that loads two builds of plugin.cc by
// dlopen, each with its own copy of the C++ runtime: PLUGIN alone, whose
// copy keeps the plugin's exceptions on records the program's library never
// sees, and SERVED_PLUGIN, with the archive linked in ahead of its copy. Exits
// 0 when the exceptions left caught by the program's threads and by
// SERVED_PLUGIN's are destroyed, and none of PLUGIN's.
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

// How many of the exceptions left caught by THREADS threads of the plugin
// at PATH were destroyed; -1 if it does not load.
int plugin_destroyed(const char *path) {
  void *plugin = dlopen(path, RTLD_NOW);
  if (plugin == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return -1;
  }
  using run = int(int);
  auto *destroyed_in =
      reinterpret_cast<run *>(dlsym(plugin, "plugin_destroyed"));
  return destroyed_in == nullptr ? -1 : destroyed_in(threads);
}

}  // namespace

int main() {
  for (int i = 0; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, leave_caught, nullptr) != 0) return 2;
    pthread_join(thread, nullptr);
  }
  const int in_plugin = plugin_destroyed(PLUGIN);
  const int in_served_plugin = plugin_destroyed(SERVED_PLUGIN);
  std::printf(
      "destroyed at thread end: %d of %d in the program, %d in the "
      "plugin with its own runtime, %d in the one with the archive "
      "too\n",
      destroyed.load(), threads, in_plugin, in_served_plugin);
  return destroyed == threads && in_plugin == 0 && in_served_plugin == threads
             ? 0
             : 1;
}
