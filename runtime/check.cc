// SPDX-License-Identifier: BSL-1.0

// The check that a program's C++ runtime reaches this library's lookups.
//
// Asked for by EH_GLOBALS_CHECK in the environment (the eh_globals-check
// script sets it), it runs as the object that holds the module is loaded,
// just after the module's own initialisation: it throws and catches an
// exception through the C++ runtime, looks whether the module's record holds
// it while it is caught, prints one line on stderr and ends the process, 0
// when the lookups are this library's, 1 when not. Without the variable it
// does nothing but read the environment.
//
// Archives pull this object into a program by its one global symbol,
// eh_globals_check, which is hidden: no library or program exports it.
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "abi.h"

namespace __cxxabiv1 {
// The C++ runtime's entry of a catch: the object that defines it is the
// runtime the check's own throw and catch go through.
extern "C" void *__cxa_begin_catch(void *) EH_GLOBALS_NOTHROW;
}  // namespace __cxxabiv1

namespace {

// A loaded object, as the loader lists it: its program headers tell it apart
// and hold its dynamic section; the first one listed is the program.
struct object {
  const ElfW(Phdr) *phdr = nullptr;
  ElfW(Half) phnum = 0;
  ElfW(Addr) bias = 0;
  const char *name = "";
  bool program = false;
};

bool same(const object &a, const object &b) { return a.phdr == b.phdr; }

bool holds(const dl_phdr_info &info, ElfW(Addr) address) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info.dlpi_phdr[i];
    const ElfW(Addr) start = info.dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && address >= start &&
        address - start < segment.p_memsz)
      return true;
  }
  return false;
}

// The loaded object whose segments hold ADDRESS; a null phdr where none does.
object object_of(const void *address) {
  struct search {
    ElfW(Addr) address;
    bool first;
    object found;
  } state{reinterpret_cast<ElfW(Addr)>(address), true, {}};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto &s = *static_cast<search *>(data);
        const bool program = s.first;
        s.first = false;
        if (!holds(*info, s.address)) return 0;
        s.found = {info->dlpi_phdr, info->dlpi_phnum, info->dlpi_addr,
                   info->dlpi_name, program};
        return 1;
      },
      &state);
  return state.found;
}

// Calls EACH(tag, string) for every string-valued entry of OBJECT's dynamic
// section (its SONAME and NEEDED entries) until EACH returns true; returns
// whether one did.
template <typename Each>
bool dynamic_strings(const object &o, Each each) {
  const ElfW(Dyn) *dynamic = nullptr;
  for (ElfW(Half) i = 0; i < o.phnum; ++i)
    if (o.phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn) *>(o.bias + o.phdr[i].p_vaddr);
  if (dynamic == nullptr) return false;
  ElfW(Addr) strings = 0;
  for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
  // Most loaders relocate the entry in place; those whose dynamic section is
  // read-only (MIPS, RISC-V under glibc) leave the link-time address, below
  // the load address of an object linked at 0.
  if (strings < o.bias) strings += o.bias;
  for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d)
    if ((d->d_tag == DT_NEEDED || d->d_tag == DT_SONAME) &&
        each(d->d_tag, reinterpret_cast<const char *>(strings + d->d_un.d_val)))
      return true;
  return false;
}

const char *soname(const object &o) {
  const char *found = nullptr;
  dynamic_strings(o, [&](ElfW(Sxword) tag, const char *name) {
    if (tag == DT_SONAME) found = name;
    return found != nullptr;
  });
  return found;
}

// Whether an object loaded besides OWN needs the library of SONAME.
bool needed_besides(const object &own, const char *name) {
  struct search {
    const object &own;
    const char *name;
  } state{own, name};
  return dl_iterate_phdr(
             [](dl_phdr_info *info, size_t, void *data) {
               auto &s = *static_cast<search *>(data);
               const object o{info->dlpi_phdr, info->dlpi_phnum,
                              info->dlpi_addr};
               if (same(o, s.own)) return 0;
               return dynamic_strings(o,
                                      [&](ElfW(Sxword) tag, const char *n) {
                                        return tag == DT_NEEDED &&
                                               std::strcmp(n, s.name) == 0;
                                      })
                          ? 1
                          : 0;
             },
             &state) != 0;
}

const char *name_of(const object &o) {
  return o.program || o.name[0] == '\0' ? "the program" : o.name;
}

struct probe {};

// Whether the module's record holds the exception that the C++ runtime's
// catch is handling, while the catch lasts.
bool record_holds_a_caught_exception() {
  const __cxxabiv1::__cxa_eh_globals *globals = __cxxabiv1::__cxa_get_globals();
  try {
    throw probe();
  } catch (const probe &) {
    const __cxxabiv1::__cxa_exception *caught = globals->caughtExceptions;
    // The header holds the very type_info the throw named.
    return caught != nullptr && caught->exceptionType == &typeid(probe);
  }
}

[[noreturn]] void report(int status, const char *format, const char *a = "",
                         const char *b = "") {
  char line[1024];
  int length = std::snprintf(line, sizeof line - 1, format, a, b);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) > sizeof line - 2) length = sizeof line - 2;
  line[length] = '\n';
  // Nothing is left to do if the write fails.
  const ssize_t written = write(STDERR_FILENO, line, length + 1);
  static_cast<void>(written);
  _exit(status);
}

}  // namespace

// Without a priority: after the module's key_holder (101), and in a static
// program after the constructor that registers its unwinding tables, which
// has none either and comes first on the link line; a throw before it ends
// in std::terminate.
extern "C" __attribute__((constructor, visibility("hidden"))) void
eh_globals_check() {
  const char *asked = std::getenv("EH_GLOBALS_CHECK");
  if (asked == nullptr || asked[0] == '\0') return;
  const object own =
      object_of(reinterpret_cast<const void *>(&eh_globals_check));
  const object lookups =
      object_of(reinterpret_cast<const void *>(&__cxxabiv1::__cxa_get_globals));
  if (!same(lookups, own))
    report(1,
           "eh_globals: not in effect: %s comes ahead of %s and its lookups "
           "serve the C++ runtime: link this library ahead of the C++ "
           "runtime's own (before any -lstdc++)",
           name_of(lookups), name_of(own));
  const object runtime =
      object_of(reinterpret_cast<const void *>(&__cxxabiv1::__cxa_begin_catch));
  const char *runtime_name = soname(runtime);
  if (!own.program && !same(runtime, own) && !runtime.program &&
      runtime_name != nullptr && !needed_besides(own, runtime_name))
    report(1,
           "eh_globals: not in effect: the program carries its C++ runtime "
           "statically (only this library needs %s), out of reach of a "
           "preloaded library: link the archive into the program",
           runtime_name);
  if (!record_holds_a_caught_exception())
    report(1,
           "eh_globals: not in effect: the C++ runtime catches on records "
           "of its own, not on those of %s: its lookups bind elsewhere (the "
           "runtime linked into the program ahead of this library, or the "
           "lookups exported under a version other than CXXABI_1.3)",
           name_of(own));
  report(0, "eh_globals: in effect: the C++ runtime's lookups are those of %s",
         name_of(own));
}
