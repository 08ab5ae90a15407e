// tessary-sessions: the session table of a log, as CSV on standard output.
#include <string>
#include <vector>

#include "sessions.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tessary::tools::Run(args);
}
