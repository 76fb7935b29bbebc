// SPDX-License-Identifier: BSL-1.0

// A program served by the library, with plugin.cc's threads of its own,
// that loads two builds of plugin.cc by dlopen, each with its own copy of
// the C++ runtime: PLUGIN alone, whose copy keeps the plugin's exceptions on
// records the program's library never sees, and SERVED_PLUGIN, with the
// archive linked in ahead of its copy. Exits 0 when the exceptions left
// caught by the program's threads and by SERVED_PLUGIN's are destroyed, and
// none of PLUGIN's.
#include <dlfcn.h>

#include <cstdio>

extern "C" int plugin_destroyed(int threads);

namespace {

constexpr int threads = 4;

// How many of the exceptions left caught by THREADS threads of the plugin
// at PATH were destroyed; -1 if it does not load.
int destroyed_in(const char *path) {
  void *plugin = dlopen(path, RTLD_NOW);
  if (plugin == nullptr) {
    std::printf("dlopen: %s\n", dlerror());
    return -1;
  }
  using run = int(int);
  auto *destroyed = reinterpret_cast<run *>(dlsym(plugin, "plugin_destroyed"));
  return destroyed == nullptr ? -1 : destroyed(threads);
}

}  // namespace

int main() {
  const int own = plugin_destroyed(threads);
  const int in_plugin = destroyed_in(PLUGIN);
  const int in_served_plugin = destroyed_in(SERVED_PLUGIN);
  std::printf(
      "destroyed at thread end: %d of %d in the program, %d in the "
      "plugin with its own runtime, %d in the one with the archive "
      "too\n",
      own, threads, in_plugin, in_served_plugin);
  return own == threads && in_plugin == 0 && in_served_plugin == threads ? 0
                                                                         : 1;
}
