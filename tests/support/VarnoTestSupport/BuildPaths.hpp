#pragma once

#include <string>

// Where tests find the build's programs, the checkout and the test peers. Every test source sees
// these names (the build adds this header to each of them); the folders themselves are compiled
// into one source of the support library only, so test sources carry no absolute path and a
// clone in another folder reuses their cached objects.
namespace varno::testpaths {

const char* buildBinDir();                   // <build>/bin
const char* buildTestsDir();                 // <build>/tests
const char* checkoutDir();                   // the source checkout
const char* peersModulesDir();               // tests/peers/node_modules
std::string testsProgram(const char* name);  // <build>/tests/<name>
std::string shotsHome();                     // tests/fixtures/shots-home

}  // namespace varno::testpaths

#define VARNO_BIN_DIR ::varno::testpaths::buildBinDir()
#define VARNO_SOURCE_DIR ::varno::testpaths::checkoutDir()
#define VARNO_PEERS_DIR ::varno::testpaths::peersModulesDir()
#define VARNO_FAKE_STDIO_CHILD ::varno::testpaths::testsProgram("varno-fake-stdio-child")
#define VARNO_ROUTER_FAKE_CHILD ::varno::testpaths::testsProgram("varno-router-fake-child")
#define VARNO_SHOTS_HOME ::varno::testpaths::shotsHome()
