#include <iostream>
#include <string>
#include <vector>

#include "QuorlMCPStore/Files/FdIO.hpp"
#include "VarnoCLI/VarnoCli.hpp"

int main(int argc, char** argv) {
  // Output piped into a program that stops reading (`varno servers | head -1`) must not kill us.
  varno::ignoreSigpipe();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const int status = varno::runVarnoCli(arguments, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
