// SPDX-License-Identifier: BSL-1.0

// Runs a program that exits while its threads throw, catch and look their
// records up, many times: no run may end abnormally or print anything.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

extern char **environ;

namespace {

// The command that runs the racing program, given after "--" on the command
// line: the program itself, or an emulator followed by it.
std::vector<std::string> race_command;

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run(const std::string &wait_us) {
  std::vector<char *> argv;
  argv.reserve(race_command.size() + 2);
  for (auto &word : race_command) argv.push_back(&word[0]);
  std::string wait = wait_us;
  argv.push_back(&wait[0]);
  argv.push_back(nullptr);

  int pipe_fds[2];
  Outcome outcome;
  if (pipe(pipe_fds) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    waitpid(pid, &outcome.status, 0);
  }
  close(pipe_fds[0]);
  return outcome;
}

TEST(ExitRace, NoRunEndsAbnormallyOrPrints) {
  ASSERT_FALSE(race_command.empty()) << "usage: exit_race_test -- command...";
  const int runs = stress_count(1500, 50);
  for (int i = 0; i < runs; ++i) {
    const Outcome outcome = run(std::to_string(i % 40 * 50));
    ASSERT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
        << "run " << i << " ended with status " << outcome.status << ": "
        << outcome.output;
    ASSERT_EQ(outcome.output, "") << "run " << i;
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--") {
      race_command.assign(argv + i + 1, argv + argc);
      break;
    }
  return RUN_ALL_TESTS();
}
