// SPDX-License-Identifier: BSL-1.0

// An ordinary C++ program, built knowing nothing of eh_globals: threads that
// throw, catch, rethrow and carry exceptions, and one that ends with three
// exceptions still caught (its handlers left by longjmp). Prints what it saw.
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> leftovers_destroyed{0};

struct Leftover {
  ~Leftover() { ++leftovers_destroyed; }
};

void leave_caught(int depth, std::jmp_buf &out) {
  try {
    throw Leftover{};
  } catch (Leftover &) {
    if (depth == 1) std::longjmp(out, 1);
    leave_caught(depth - 1, out);
  }
}

std::string handle(int i) {
  try {
    try {
      if (i % 2) throw std::runtime_error("odd " + std::to_string(i));
      throw i;
    } catch (...) {
      if (std::uncaught_exceptions() != 0) return "wrong uncaught count";
      throw;
    }
  } catch (const std::runtime_error &e) {
    return e.what();
  } catch (int n) {
    return "even " + std::to_string(n);
  }
}

}  // namespace

int main() {
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  threads.reserve(results.size());
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&results, i] { results[i] = handle(i); });
  for (auto &t : threads) t.join();
  for (const auto &r : results) std::printf("%s\n", r.c_str());

  std::exception_ptr carried;
  std::thread([&] {
    try {
      throw std::logic_error("carried across threads");
    } catch (...) {
      carried = std::current_exception();
    }
  }).join();
  std::thread([&] {
    try {
      std::rethrow_exception(carried);
    } catch (const std::logic_error &e) {
      std::printf("%s\n", e.what());
    }
  }).join();

  std::thread([] {
    std::jmp_buf out;
    if (setjmp(out) == 0) leave_caught(3, out);
  }).join();
  std::printf("leftover exceptions destroyed at thread end: %d\n",
              leftovers_destroyed.load());
}
