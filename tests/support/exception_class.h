// SPDX-License-Identifier: BSL-1.0
// An unwinder exception class as the tests name it: its eight chars. The
// unwinder's own type holds them as a 64-bit integer under the Itanium ABI,
// the first char in the most significant byte, and as the chars themselves,
// the block's first eight bytes, under the Arm exception-handling ABI
// (whatever type the compiler's <unwind.h> gives them there); set_class and
// class_of convert whichever it is.
#ifndef EH_GLOBALS_TESTS_EXCEPTION_CLASS_H
#define EH_GLOBALS_TESTS_EXCEPTION_CLASS_H

#include <unwind.h>

#include <cstring>
#include <ostream>

#include "abi.h"

struct ExceptionClass {
  char chars[8];

  friend bool operator==(const ExceptionClass &a, const ExceptionClass &b) {
    return std::memcmp(a.chars, b.chars, sizeof a.chars) == 0;
  }
  friend bool operator!=(const ExceptionClass &a, const ExceptionClass &b) {
    return !(a == b);
  }
  friend std::ostream &operator<<(std::ostream &out, const ExceptionClass &c) {
    for (const char ch : c.chars)
      if (ch >= ' ' && ch <= '~')
        out << ch;
      else
        out << "\\x"
            << "0123456789abcdef"[(ch >> 4) & 0xf]
            << "0123456789abcdef"[ch & 0xf];
    return out;
  }
};

// The class a literal of eight chars names, "GNUCC++\x01" say: the literal's
// own terminating null is not part of it.
constexpr ExceptionClass class_named(const char (&name)[9]) {
  return {
      {name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7]}};
}

inline void set_class(_Unwind_Exception &unwind, const ExceptionClass &c) {
#if EH_GLOBALS_EHABI
  std::memcpy(&unwind.exception_class, c.chars, sizeof c.chars);
#else
  unwind.exception_class = 0;
  for (const char ch : c.chars)
    unwind.exception_class =
        unwind.exception_class << 8 | static_cast<unsigned char>(ch);
#endif
}

inline ExceptionClass class_of(const _Unwind_Exception &unwind) {
  ExceptionClass c{};
#if EH_GLOBALS_EHABI
  std::memcpy(c.chars, &unwind.exception_class, sizeof c.chars);
#else
  for (int i = 0; i < 8; ++i)
    c.chars[i] = static_cast<char>(unwind.exception_class >> (56 - 8 * i));
#endif
  return c;
}

// The C++ runtime's own classes, primary and dependent (made by
// std::rethrow_exception).
constexpr ExceptionClass kNativeClass = class_named("GNUCC++\0");
constexpr ExceptionClass kDependentClass = class_named("GNUCC++\x01");

#endif
