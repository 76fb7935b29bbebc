// SPDX-License-Identifier: BSL-1.0

// qemu's ppce500 machine under newlib: what newlib leaves to the board (its
// system calls, by the names newlib for powerpc-eabi calls them: output on the
// first UART, the heap, the exit, which powers the machine off), the start
// after start.S, and what Debian's powerpc-linux-gnu runtime archives ask of a
// C library beyond newlib: the unwinder's table lookup (_dl_find_object), a
// mutex pair, and
// __dso_handle. terminate.cc replaces the terminate handler.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

void exit(int status) __attribute__((noreturn));
int main(void);

// The CCSR, mapped at 0xE000_0000 by start.S: the 16550 UART and the GPIO
// controller, whose pin 0 powers the machine off.
#define CCSR 0xe0000000u
#define UART ((volatile uint8_t *)(CCSR + 0x4500))
#define UART_LSR_EMPTY 0x20
#define GPIO_DIR ((volatile uint32_t *)(CCSR + 0xff000))
#define GPIO_DATA ((volatile uint32_t *)(CCSR + 0xff008))
#define POWER_OFF_PIN 0x80000000u

extern char __bss_start[], __bss_end[], end[], __heap_limit[];
extern void (*__init_array_start[])(void), (*__init_array_end[])(void);
extern char __eh_frame_hdr_start[];
extern char __executable_start[], __etext[];

// The toolchain's start files, which define it, are not linked.
void *__dso_handle = &__dso_handle;

void board_start(void) {
  for (char *at = __bss_start; at < __bss_end;) *at++ = 0;
  for (void (**constructor)(void) = __init_array_start;
       constructor < __init_array_end; ++constructor)
    (*constructor)();
  exit(main());
}

static void put(char c) {
  while ((UART[5] & UART_LSR_EMPTY) == 0) {
  }
  UART[0] = (uint8_t)c;
}

int write(int fd, const char *bytes, int count) {
  if (fd != 1 && fd != 2) {
    errno = EBADF;
    return -1;
  }
  for (int i = 0; i < count; ++i) put(bytes[i]);
  return count;
}

void *sbrk(ptrdiff_t increment) {
  static char *brk = end;
  if (increment > __heap_limit - brk) {
    errno = ENOMEM;
    return (void *)-1;
  }
  char *old = brk;
  brk += increment;
  return old;
}

void _exit(int status) {
  (void)status;  // the verdict is the line printed: qemu's status is 0
  *GPIO_DIR = POWER_OFF_PIN;
  *GPIO_DATA = POWER_OFF_PIN;
  for (;;) {
  }
}

int close(int fd) { return fd <= 2 ? 0 : (errno = EBADF, -1); }
int fstat(int fd, struct stat *st) {
  (void)fd;
  st->st_mode = S_IFCHR;
  return 0;
}
int isatty(int fd) { return fd <= 2; }
int lseek(int fd, int offset, int whence) {
  (void)fd, (void)offset, (void)whence;
  errno = ESPIPE;
  return -1;
}
int read(int fd, char *bytes, int count) {
  (void)fd, (void)bytes, (void)count;
  return 0;
}
int kill(int pid, int signal) {
  (void)pid, (void)signal;
  _exit(128 + signal);
}
int getpid(void) { return 1; }

// The lock the runtime's emergency pool and the unwinder's table of
// registered frames take: nothing runs beside the running task, which never
// yields inside them.
int pthread_mutex_lock(void *mutex) {
  (void)mutex;
  return 0;
}
int pthread_mutex_unlock(void *mutex) {
  (void)mutex;
  return 0;
}

// What the unwinder asks the C library for the unwinding tables that hold
// an address: the program's, for any address within its code. The layout
// is glibc's, which Debian's libgcc_eh was built against.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  void *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long reserved[7];
};

int _dl_find_object(void *pc, struct dl_find_object *result) {
  if ((char *)pc < __executable_start || (char *)pc >= __etext) return -1;
  *result = (struct dl_find_object){
      .dlfo_map_start = __executable_start,
      .dlfo_map_end = __etext,
      .dlfo_eh_frame = __eh_frame_hdr_start,
  };
  return 0;
}
