// SPDX-License-Identifier: BSL-1.0

// The check that a program's C++ runtime reaches this library's lookups.
//
// Asked for by EH_GLOBALS_CHECK=1 in the environment (the eh_globals-check
// script sets it), it runs as the object that holds the module is
// initialised: it finds where the C++ runtime's calls go, throws and catches
// an exception, looks whether the module's record holds it while it is
// caught, prints one line on stderr and ends the process with a status of
// its own: checked_in_effect when the lookups are this library's,
// checked_not_in_effect when not. Neither is 0, so that a program left to
// run with the variable set fails where a service manager or a script looks,
// rather than doing nothing and reporting success; the script maps them to
// 0 and 1. Any other value of the variable, and a process whose privileges
// were raised (setuid, setgid, capabilities: AT_SECURE), leave the program
// alone. Without the variable it only reads the environment.
//
// What each loaded object defines and needs comes from the loader's list of
// objects and their dynamic sections, by symbol name: an address would not
// tell, since a function's address can be a stub in the program or a
// descriptor the loader made. An archive's member is taken into a program
// by its one global symbol, eh_globals_check, which is hidden: nothing
// exports it.
#include <link.h>
#include <unistd.h>
#if __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "abi.h"

// The module's __cxa_get_globals itself (eh_globals.cc), whichever
// definition of the lookups the loader binds the C++ runtime's calls to.
extern "C" __attribute__((visibility("hidden"))) __cxxabiv1::__cxa_eh_globals *
eh_globals_module_lookup() EH_GLOBALS_NOTHROW;

namespace {

// The process's status after the check, which scripts/eh_globals-check
// reads.
constexpr int checked_in_effect = 84;
constexpr int checked_not_in_effect = 85;

// Whether the environment asks for the check: EH_GLOBALS_CHECK is exactly
// "1", in a process that runs with its user's own privileges. The kernel
// sets AT_SECURE where it raised them, file capabilities included; a C
// library that gives no access to it (uClibc-ng) leaves the ids to tell.
bool check_asked() {
  const char *asked = std::getenv("EH_GLOBALS_CHECK");
  if (asked == nullptr || std::strcmp(asked, "1") != 0) return false;
#if __has_include(<sys/auxv.h>)
  if (getauxval(AT_SECURE) != 0) return false;
#endif
  return getuid() == geteuid() && getgid() == getegid();
}

// The width of an entry of the classic symbol hash table: a 64-bit word on
// s390x and Alpha, 32 bits everywhere else.
#if defined(__s390x__) || defined(__alpha__)
using hash_word = std::uint64_t;
#else
using hash_word = std::uint32_t;
#endif

// What lies at ADDRESS, which the loader gives as an integer.
template <typename T>
const T *at(ElfW(Addr) address) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<const T *>(address);
}

std::uint32_t gnu_hash(const char *name) {
  std::uint32_t h = 5381;
  for (; *name != '\0'; ++name) h = h * 33 + static_cast<unsigned char>(*name);
  return h;
}

std::uint32_t classic_hash(const char *name) {
  std::uint32_t h = 0;
  for (; *name != '\0'; ++name) {
    h = (h << 4) + static_cast<unsigned char>(*name);
    const std::uint32_t high = h & 0xf0000000;
    h ^= high >> 24;
    h &= ~high;
  }
  return h;
}

// GNU's hash table of dynamic symbols: its buckets, past its Bloom filter,
// then the hashes of the symbols it chains, from symbol FIRST on.
struct gnu_hash_table {
  std::uint32_t buckets, first;
  const std::uint32_t *bucket, *chain;

  explicit gnu_hash_table(ElfW(Addr) table) {
    const auto *words = at<std::uint32_t>(table);
    buckets = words[0];
    first = words[1];
    bucket = words + 4 + words[2] * (sizeof(ElfW(Addr)) / 4);
    chain = bucket + buckets;
  }
};

// A loaded object as the loader lists it, told apart by its program headers;
// the first one listed is the program. Zero: none.
struct object {
  const ElfW(Phdr) * phdr;
  ElfW(Half) phnum;
  ElfW(Addr) bias;
  const char *name;
  bool program;

  bool operator==(const object &other) const { return phdr == other.phdr; }
  bool operator!=(const object &other) const { return phdr != other.phdr; }

  const char *shown() const {
    return program || name == nullptr || name[0] == '\0' ? "the program" : name;
  }

  const ElfW(Dyn) * dynamic() const {
    for (ElfW(Half) i = 0; i < phnum; ++i)
      if (phdr[i].p_type == PT_DYNAMIC)
        return at<ElfW(Dyn)>(bias + phdr[i].p_vaddr);
    return nullptr;
  }

  // The address that the dynamic entry TAG gives, 0 where there is none.
  // Most loaders relocate the entries in place; where the dynamic section is
  // read-only (MIPS, RISC-V) they stay link-time addresses, which in an
  // object linked at 0 lie below the load address.
  ElfW(Addr) address(ElfW(Sxword) tag) const {
    for (const ElfW(Dyn) *d = dynamic(); d != nullptr && d->d_tag != DT_NULL;
         ++d)
      if (d->d_tag == tag)
        return d->d_un.d_ptr < bias ? d->d_un.d_ptr + bias : d->d_un.d_ptr;
    return 0;
  }

  // The string of the Nth entry TAG (DT_NEEDED, DT_SONAME), or null.
  const char *string(ElfW(Sxword) tag, int n = 0) const {
    const ElfW(Addr) strings = address(DT_STRTAB);
    for (const ElfW(Dyn) *d = dynamic(); d != nullptr && d->d_tag != DT_NULL;
         ++d)
      if (d->d_tag == tag && n-- == 0) return at<char>(strings + d->d_un.d_val);
    return nullptr;
  }

  // Whether a NEEDED entry names SONAME.
  bool needs(const char *soname) const {
    for (int n = 0; const char *needed = string(DT_NEEDED, n); ++n)
      if (std::strcmp(needed, soname) == 0) return true;
    return false;
  }

  // Whether the Ith dynamic symbol is NAME, and defined or not as DEFINED.
  bool is(std::uint32_t i, const char *symbol, bool defined) const {
    const ElfW(Sym) &s = at<ElfW(Sym)>(address(DT_SYMTAB))[i];
    return (s.st_shndx != SHN_UNDEF) == defined &&
           std::strcmp(at<char>(address(DT_STRTAB) + s.st_name), symbol) == 0;
  }

  // Whether the dynamic symbols define NAME, found through the hash table as
  // the loader finds it: GNU's, whose chains end at an odd hash, or else the
  // classic one.
  bool defines(const char *symbol) const {
    if (const ElfW(Addr) table = address(DT_GNU_HASH)) {
      const gnu_hash_table gnu(table);
      const std::uint32_t hash = gnu_hash(symbol);
      for (std::uint32_t i = gnu.bucket[hash % gnu.buckets];
           i >= gnu.first && i != 0; ++i) {
        const std::uint32_t link = gnu.chain[i - gnu.first];
        if ((link | 1) == (hash | 1) && is(i, symbol, true)) return true;
        if ((link & 1) != 0) break;
      }
      return false;
    }
    if (const ElfW(Addr) table = address(DT_HASH)) {
      const auto *words = at<hash_word>(table);
      const hash_word *bucket = words + 2, *chain = bucket + words[0];
      for (hash_word i = bucket[classic_hash(symbol) % words[0]]; i != 0;
           i = chain[i])
        if (is(static_cast<std::uint32_t>(i), symbol, true)) return true;
    }
    return false;
  }

  // How many dynamic symbols there are: the classic table counts them; GNU's
  // ends with the last chain's last symbol.
  std::uint32_t symbol_count() const {
    if (const ElfW(Addr) table = address(DT_GNU_HASH)) {
      const gnu_hash_table gnu(table);
      std::uint32_t count = gnu.first;
      for (std::uint32_t b = 0; b < gnu.buckets; ++b) {
        std::uint32_t i = gnu.bucket[b];
        if (i < gnu.first) continue;
        while ((gnu.chain[i - gnu.first] & 1) == 0) ++i;
        if (i + 1 > count) count = i + 1;
      }
      return count;
    }
    if (const ElfW(Addr) table = address(DT_HASH))
      return static_cast<std::uint32_t>(at<hash_word>(table)[1]);
    return 0;
  }

  // Whether the dynamic symbols hold NAME undefined: a reference that the
  // loader binds to the first definition in the search order. GNU's table
  // may hash undefined symbols too: every symbol is looked at.
  bool imports(const char *symbol) const {
    const std::uint32_t count = symbol_count();
    for (std::uint32_t i = 0; i < count; ++i)
      if (is(i, symbol, false)) return true;
    return false;
  }
};

// for_each_object(EACH): calls EACH(object) for every loaded object, in the
// loader's order, which is its search order for the objects loaded with the
// program, until EACH returns true; returns whether it did.
template <typename Each>
bool for_each_object(Each each) {
  struct state {
    Each &each;
    bool first;
  } s{each, true};
  return dl_iterate_phdr(
             [](dl_phdr_info *info, size_t, void *data) {
               auto &s = *static_cast<state *>(data);
               const object o{info->dlpi_phdr, info->dlpi_phnum,
                              info->dlpi_addr, info->dlpi_name, s.first};
               s.first = false;
               return s.each(o) ? 1 : 0;
             },
             &s) != 0;
}

// The loaded object whose segments hold the data at ADDRESS.
object object_of(const void *address) {
  const auto wanted = reinterpret_cast<ElfW(Addr)>(address);
  object found{};
  for_each_object([&](const object &o) {
    for (ElfW(Half) i = 0; i < o.phnum; ++i) {
      const ElfW(Phdr) &segment = o.phdr[i];
      const ElfW(Addr) start = o.bias + segment.p_vaddr;
      if (segment.p_type == PT_LOAD && wanted >= start &&
          wanted - start < segment.p_memsz) {
        found = o;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The first loaded object that defines SYMBOL, or zero: none, in a program
// without dynamic symbols.
object definition_of(const char *symbol) {
  object found{};
  for_each_object([&](const object &o) {
    if (o.defines(symbol)) found = o;
    return found.phdr != nullptr;
  });
  return found;
}

struct probe {};

// Whether the module's record holds the exception that the C++ runtime's
// catch is handling, while the catch lasts.
bool record_holds_a_caught_exception() {
  const __cxxabiv1::__cxa_eh_globals *globals = eh_globals_module_lookup();
  try {
    throw probe();
  } catch (const probe &) {
    const __cxxabiv1::__cxa_exception *caught = globals->caughtExceptions;
    // The header holds the very type_info the throw named.
    return caught != nullptr && caught->exceptionType == &typeid(probe);
  }
}

// Prints "eh_globals: " and the line FORMAT makes of NAME on stderr, and
// ends the process with STATUS. A line too long for the buffer is cut.
[[noreturn]] void report(int status, const char *format,
                         const char *name = "") {
  char line[512] = "eh_globals: ";
  const size_t head = std::strlen(line);
  const size_t room = sizeof line - head - 1;  // and one byte for the newline
  const int length = std::snprintf(line + head, room, format, name);
  size_t size = head;
  if (length > 0)
    size += static_cast<size_t>(length) < room ? static_cast<size_t>(length)
                                               : room - 1;
  line[size] = '\n';
  const ssize_t written = write(STDERR_FILENO, line, size + 1);
  static_cast<void>(written);  // nothing is left to do if the write fails
  _exit(status);
}

}  // namespace

// Without a priority: after the module's key_holder (101), and in a static
// program after the constructor that registers its unwinding tables, which
// has none either and comes first on the link line; a throw before that ends
// in std::terminate.
extern "C" __attribute__((constructor, visibility("hidden"))) void
eh_globals_check() {
  static char here;  // an address in this object
  if (!check_asked()) return;
  // Without dynamic symbols the program is static, and holds one definition
  // of the lookups: the module's, which this unit takes into the link (a
  // second definition fails it).
  const object own = object_of(&here);
  object lookups = definition_of("__cxa_get_globals");
  if (lookups.phdr == nullptr) lookups = own;
  // Lookups that the program defines are either the archive's module, taken
  // into the program beside a library of it that a component needs, or the
  // C++ runtime's own, linked in statically. They tell themselves apart by
  // the record they give now, before the program's constructors: the
  // module, which has made no key yet, gives its static record, in the
  // program's own segments; the runtime's give the thread's record, in
  // thread-local storage. The archive's check, beside the module, judges
  // it as the program's constructors run; where the program has no such
  // check, it prints no line, and scripts/eh_globals-check reads the static
  // record from the program's symbols.
  if (lookups != own && lookups.program) {
    if (object_of(__cxxabiv1::__cxa_get_globals_fast()) == lookups) return;
    report(checked_not_in_effect,
           "not in effect: the program has the C++ runtime's lookups linked in "
           "statically: link this library into the program, ahead of the "
           "runtime's archive; preloading cannot serve it");
  }
  if (lookups != own && !own.program && !own.defines("__cxa_get_globals"))
    report(checked_not_in_effect,
           "not in effect: %s carries the module but exports none of its "
           "lookups (linked with --exclude-libs, or a version script that "
           "keeps them local): export __cxa_get_globals and "
           "__cxa_get_globals_fast from it",
           own.shown());
  if (lookups != own)
    report(checked_not_in_effect,
           "not in effect: %s comes first in the search order, its lookups "
           "serve the C++ runtime: link this library ahead of the C++ "
           "runtime's own (before any -lstdc++)",
           lookups.shown());
  // A runtime that only this library needs is not the program's: the program
  // carries its own, statically, which this library's throw cannot reach, or
  // none. Where no other object exports the runtime's catch, this library
  // carries a copy of the runtime (a toolchain that links only the runtime's
  // archive), which is the program's only if the program calls it. Either
  // way, the program's calls reach the lookups above if it imports them.
  const object runtime = definition_of("__cxa_begin_catch");
  const bool runtime_own = runtime.phdr == nullptr || runtime == own;
  const char *runtime_name = runtime_own
                                 ? "the copy of the C++ runtime linked into it"
                                 : runtime.string(DT_SONAME);
  bool program_runtime = true;
  object program{};
  if (!own.program && !runtime.program && runtime_name != nullptr)
    program_runtime = for_each_object([&](const object &o) {
      if (o.program) program = o;
      if (runtime_own) return o.program && o.imports("__cxa_begin_catch");
      return o != own && o.needs(runtime_name);
    });
  if (!program_runtime && !program.imports("__cxa_get_globals"))
    report(checked_not_in_effect,
           "not in effect: the program has its C++ runtime linked in "
           "statically, lookups and all, or has none (only this library needs "
           "%s): link this library into the program; preloading cannot serve "
           "it",
           runtime_name);
  if (program_runtime && !record_holds_a_caught_exception())
    report(checked_not_in_effect,
           "not in effect: the C++ runtime catches on records of its own, not "
           "on those of %s: its lookups are bound elsewhere (the lookups "
           "exported under a version other than CXXABI_1.3?)",
           own.shown());
  report(checked_in_effect,
         "in effect: the C++ runtime's lookups are those of %s", own.shown());
}
