// Random and mutated input for the JSON-RPC line reader and the message decoding, from a fixed
// seed so every run is the same. Any exception is a refusal and fine; a crash, a sanitizer
// report or a hang is the fault looked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "QuorlMCP/Client/MCPCallToolResult.hpp"
#include "QuorlMCP/Client/MCPListToolsResult.hpp"
#include "QuorlMCP/Loop/LineBuffer.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Stdio/StdioLineSplitter.hpp"
#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VarnoTestSupport/StderrCapture.hpp"

namespace varno {
namespace {

std::vector<std::string> seedCorpus() {
  return {
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"a__b","arguments":{}}})",
      R"({"jsonrpc":"2.0","id":"x","result":{"tools":[{"name":"t","inputSchema":{"type":"object"}}]}})",
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"hi"}],"isError":false}})",
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found","data":[1]}})",
      R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})",
      R"({"id":1.5e300,"result":-0.0,"method":null})",
      std::string(100000, '[') + std::string(100000, ']'),
      std::string(100000, '{'),
      R"({"a":)" + std::string(600, '[') + "1" + std::string(600, ']') + "}",
      "\xff\xfe\xc0\x80 {\"jsonrpc\":\"2.0\",\"id\":\"\xed\xa0\x80\"}",
      std::string("{\"jsonrpc\":\"2.0\",\0\"id\":1}", 24),
      std::string("\0\0\0\n\r\n\r", 7),
      R"({"jsonrpc":"2.0","id":1,"method":"\ud800\udc00\u0000"})",
      "[1,2,3]\n{}\n\"\"\nnull\ntrue\n123456789012345678901234567890",
  };
}

// One random change: flip bits, insert or delete bytes, repeat a span, or insert bracket runs.
std::string mutate(std::string input, std::mt19937_64& random) {
  auto pick = [&](std::size_t bound) {
    return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % bound);
  };
  const int changes = 1 + static_cast<int>(pick(4));
  for (int change = 0; change < changes; ++change) {
    const std::size_t at = pick(input.size() + 1);
    switch (pick(6)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1:
        input.insert(at, 1, static_cast<char>(pick(256)));
        break;
      case 2:
        input.erase(at, pick(16));
        break;
      case 3: {
        const std::size_t length = std::min<std::size_t>(pick(64), input.size() - at);
        input.insert(at, input.substr(at, length));
        break;
      }
      case 4:
        input.insert(at, pick(2000), "[{\"\\\n"[pick(5)]);
        break;
      default:
        input.insert(at, std::string("\n\r\0\xc3", 4).substr(pick(4), 1));
        break;
    }
  }
  return input;
}

// Everything a line read from a peer goes through, from the bytes to the typed results.
void readLikeAPeer(const std::string& bytes, std::mt19937_64& random) {
  StdioLineSplitter splitter;
  LineBuffer buffer("fuzz stdout");
  std::vector<std::string> lines;
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = 1 + static_cast<std::size_t>(random() % 4096);
    const std::string_view chunk = std::string_view(bytes).substr(offset, length);
    for (std::string& line : splitter.feed(chunk)) lines.push_back(std::move(line));
    for (std::string& line : buffer.append(chunk)) lines.push_back(std::move(line));
    offset += chunk.size();
  }
  if (auto rest = buffer.flush()) lines.push_back(std::move(*rest));
  for (const std::string& line : lines) {
    try {
      const JSONRPCMessage message = JSONRPCMessage::decodeLine(line);
      if (const JSONRPCResponse* response = message.response(); response && response->result) {
        try {
          (void)MCPListToolsResult::fromJson(*response->result);
        } catch (const std::exception&) {
        }
        try {
          (void)MCPCallToolResult::fromJson(*response->result);
        } catch (const std::exception&) {
        }
        (void)compactJson(*response->result);
        (void)prettyJson(*response->result, true);
      }
      std::visit([](const auto& typed) { (void)encodeLine(typed.toJson()); }, message.value);
    } catch (const std::exception&) {
    }
  }
}

// The runs stop early once this is spent: a plain build makes all of them well within it, a
// sanitized one on a busy machine reads many times slower. The seed still gives the same runs in
// the same order, as far as they get, and the test says how far that was.
constexpr std::chrono::seconds jsonRpcFuzzBudget(15);

TEST(JSONRPCFuzz, RandomAndMutatedLinesNeverCrashTheReader) {
  const auto deadline = std::chrono::steady_clock::now() + jsonRpcFuzzBudget;
  int mutatedRuns = 0;
  int noiseRuns = 0;
  {
    testing::StderrCapture quiet;  // runaway-line warnings
    std::mt19937_64 random(20261214);
    const std::vector<std::string> corpus = seedCorpus();
    for (const std::string& seed : corpus) readLikeAPeer(seed + "\n", random);
    // One run of plain noise after every ten mutated ones, so a run cut short has had both.
    for (; mutatedRuns < 3000 && std::chrono::steady_clock::now() < deadline; ++mutatedRuns) {
      std::string input = corpus[random() % corpus.size()];
      if (mutatedRuns % 3 == 0) input += "\n" + corpus[random() % corpus.size()];
      readLikeAPeer(mutate(std::move(input), random) + "\n", random);
      if (mutatedRuns % 10 == 9) {
        std::string noise(static_cast<std::size_t>(random() % 2048), '\0');
        for (char& c : noise) c = static_cast<char>(random());
        readLikeAPeer(noise, random);
        ++noiseRuns;
      }
    }
  }
  std::printf(
      "JSON-RPC fuzz: %d of 3000 mutated runs and %d of 300 noise runs in the %lld s budget\n",
      mutatedRuns, noiseRuns, static_cast<long long>(jsonRpcFuzzBudget.count()));
}

TEST(JSONRPCFuzz, ATwentyMegabyteLineIsReadOrRefusedWhole) {
  testing::StderrCapture quiet;
  std::mt19937_64 random(7);
  const std::string huge =
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")" +
      std::string(20 * 1024 * 1024, 'x') + "\"}]}}";
  readLikeAPeer(huge + "\n" + R"({"jsonrpc":"2.0","id":2,"result":{}})" + "\n", random);
}

}  // namespace
}  // namespace varno
