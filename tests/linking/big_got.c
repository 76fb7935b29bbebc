// SPDX-License-Identifier: BSL-1.0

// Global offset table entries past a 16-bit reach, for the library that
// carries the module beside them: PREFIX's 10000 globals, each reached
// through a table entry of its own (-fPIC), and, where THREAD_LOCAL says,
// 5000 initial-exec thread-local variables, each with a table entry for its
// offset.
#define CAT(a, b) CAT_(a, b)
#define CAT_(a, b) a##b
// clang-format off
#define X10(m, p) m(p##0) m(p##1) m(p##2) m(p##3) m(p##4) \
                  m(p##5) m(p##6) m(p##7) m(p##8) m(p##9)
#define X100(m, p) X10(m, p##0) X10(m, p##1) X10(m, p##2) X10(m, p##3) \
                   X10(m, p##4) X10(m, p##5) X10(m, p##6) X10(m, p##7) \
                   X10(m, p##8) X10(m, p##9)
#define X1000(m, p) X100(m, p##0) X100(m, p##1) X100(m, p##2) \
                    X100(m, p##3) X100(m, p##4) X100(m, p##5) \
                    X100(m, p##6) X100(m, p##7) X100(m, p##8) \
                    X100(m, p##9)
#define X5000(m) X1000(m, 1) X1000(m, 2) X1000(m, 3) X1000(m, 4) X1000(m, 5)
#define X10000(m) X5000(m) X1000(m, 6) X1000(m, 7) X1000(m, 8) X1000(m, 9) \
                  X1000(m, 0)
// clang-format on

// Each sum calls out first, so that it is no leaf: clang 14 for 32-bit
// PowerPC loses a leaf's return address to the branch that finds its GOT.
static void nothing(void) {}
static void (*volatile call_out)(void) = nothing;

#define GLOBAL(n) int CAT(PREFIX, n);
#define ADD_GLOBAL(n) +CAT(PREFIX, n)
X10000(GLOBAL)
int CAT(PREFIX, sum)(void) {
  call_out();
  return 0 X10000(ADD_GLOBAL);
}

#if THREAD_LOCAL
#define LOCAL(n) \
  __thread int CAT(local_, n) __attribute__((tls_model("initial-exec")));
#define ADD_LOCAL(n) +CAT(local_, n)
X5000(LOCAL)
int local_sum(void) {
  call_out();
  return 0 X5000(ADD_LOCAL);
}
#endif
