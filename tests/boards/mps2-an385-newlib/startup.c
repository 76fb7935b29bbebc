// SPDX-License-Identifier: BSL-1.0

// mps2-an385's start over newlib: the vector table, and the reset handler,
// which copies the data from flash, clears the bss, opens semihosting's
// files, runs the constructors and main, and exits with main's status.
extern char __data_load[], __data_start[], __data_end[];
extern char __bss_start[], __bss_end[], __stack_top[];

void initialise_monitor_handles(void);
void __libc_init_array(void);
void exit(int status) __attribute__((noreturn));
int main(void);

// The toolchain's start files, which define these, are not linked:
// __libc_init_array calls _init and _fini around the arrays, and
// __cxa_atexit tells the program's handlers by __dso_handle.
void _init(void) {}
void _fini(void) {}
void *__dso_handle = &__dso_handle;

void board_reset(void) {
  for (char *from = __data_load, *to = __data_start; to < __data_end;)
    *to++ = *from++;
  for (char *at = __bss_start; at < __bss_end;) *at++ = 0;
  initialise_monitor_handles();
  __libc_init_array();
  exit(main());
}

static void halt(void) {
  for (;;) {
  }
}

__attribute__((section(".vectors"),
               used)) static void (*const vectors[16])(void) = {
    (void (*)(void))__stack_top,
    board_reset,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
    halt,
};
