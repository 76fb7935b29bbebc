// SPDX-License-Identifier: BSL-1.0

// Ends a GoogleTest program whose test has failed more than a hundred times,
// after printing so: an assertion that a fault makes fail in a loop would
// otherwise print without end, into CTest, or into the file from which a
// death test's parent reads its child's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

class FailureBound : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override { failures_ = 0; }
  void OnTestPartResult(const ::testing::TestPartResult &result) override {
    if (!result.failed() || ++failures_ <= kBound) return;
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\n%s.%s: more than %d failures, ended\n",
                 test ? test->test_suite_name() : "", test ? test->name() : "",
                 kBound);
    std::fflush(nullptr);
    _exit(1);
  }

  static constexpr int kBound = 100;
  int failures_ = 0;
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailureBound);
  return true;
}();

}  // namespace
