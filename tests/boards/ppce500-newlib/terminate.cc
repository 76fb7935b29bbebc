// SPDX-License-Identifier: BSL-1.0

// The toolchain's default terminate handler writes through glibc's stdio;
// this one, which replaces it, says why on the UART and ends the run.
extern "C" int write(int fd, const char *bytes, int count);
extern "C" void _exit(int status) __attribute__((noreturn));

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char line[] = "terminate called\neh_globals board: failed\n";
  write(1, line, sizeof line - 1);
  _exit(1);
}
}  // namespace __gnu_cxx
