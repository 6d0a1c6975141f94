/*
 * Turns folders given as macros at compile time into the paths tests ask for.
 */
#include "VarnoTestSupport/BuildPaths.hpp"

namespace varno::testpaths {

// Literals standing side by side are joined by the compiler, so the macro must expand to a string
// literal.
const char* buildBinDir() { return VARNO_CONFIGURED_BINARY_DIR "/bin"; }
const char* buildTestsDir() { return VARNO_CONFIGURED_BINARY_DIR "/tests"; }
const char* checkoutDir() { return VARNO_CONFIGURED_SOURCE_DIR; }
const char* peersModulesDir() { return VARNO_CONFIGURED_PEERS_DIR; }
std::string shotsHome() { return std::string(checkoutDir()) + "/tests/fixtures/shots-home"; }
std::string testsProgram(const char* name) { return std::string(buildTestsDir()) + "/" + name; }

}  // namespace varno::testpaths
