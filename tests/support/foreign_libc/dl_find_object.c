// SPDX-License-Identifier: BSL-1.0

// glibc's _dl_find_object over dl_iterate_phdr, for the stand-in C++
// toolchain of cmake/foreign-libc.cmake: its unwinder, built for glibc,
// finds the unwind tables of the object holding a code address through it,
// and a C library without it (musl, uClibc-ng) still has dl_iterate_phdr.
// Linked hidden into each program and shared library, as the unwinder is.
//
// The result's layout is the one the unwinder reads on the processors whose
// tables are found through PT_GNU_EH_FRAME and have no data base in it: the
// flags, the object's mapping, its link map, its unwind tables.
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__i386__) || defined(__arm__)
#error "this processor's unwinder reads another layout of dl_find_object"
#endif

struct dl_find_object {
  unsigned long long flags;
  void *map_start;
  void *map_end;
  void *link_map;
  void *eh_frame;
  unsigned long long reserved[7];
};

struct search {
  uintptr_t address;
  struct dl_find_object *result;
  int found;
};

// Fills the result when the object has a loaded segment holding the address:
// its mapping runs from its lowest segment's start to its highest's end.
static int find_in(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct search *search = data;
  uintptr_t start = UINTPTR_MAX, end = 0, eh_frame = 0;
  int holds = 0;
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    const uintptr_t at = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_GNU_EH_FRAME) eh_frame = at;
    if (segment->p_type != PT_LOAD) continue;
    if (at < start) start = at;
    if (at + segment->p_memsz > end) end = at + segment->p_memsz;
    if (search->address >= at && search->address - at < segment->p_memsz)
      holds = 1;
  }
  if (!holds) return 0;
  *search->result = (struct dl_find_object){
      .map_start = (void *)start,
      .map_end = (void *)end,
      .eh_frame = (void *)eh_frame,
  };
  search->found = 1;
  return 1;
}

__attribute__((visibility("hidden"))) int _dl_find_object(
    void *address, struct dl_find_object *result) {
  struct search search = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(find_in, &search);
  return search.found ? 0 : -1;
}
