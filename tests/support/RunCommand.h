#pragma once
// A shell command run to its end, for the tests that start a program of their own (POSIX).

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace adccal::test {

struct CommandRun {
  int status = -1;      // the exit status; -1 when it could not be run or did not exit
  std::string output;   // what it printed on standard output
};

inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace adccal::test
