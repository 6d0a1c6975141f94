#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace varno {

// Keeps the router's harvest requests few and apart. Each harvest starts a child (and asks the
// vault for its secrets), so a burst of requests must not become a burst of children and
// threads: at most `capacity` requests run at once, and a server is harvested by one of them at
// a time. Deciding costs no waiting, so the event loop can ask.
class HarvestGate {
 private:
  struct State;

 public:
  // Held by a request that runs; its place (and the server it claimed) is given back when it
  // goes. Any thread may let it go.
  class Pass {
   public:
    Pass(Pass&&) noexcept = default;
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class HarvestGate;
    Pass(std::shared_ptr<State> state, std::optional<std::string> server)
        : state_(std::move(state)), server_(std::move(server)) {}
    std::shared_ptr<State> state_;
    std::optional<std::string> server_;
  };

  // Held while a request over every server harvests one of them.
  class ServerClaim {
   public:
    ServerClaim(ServerClaim&&) noexcept = default;
    ServerClaim& operator=(ServerClaim&&) = delete;
    ~ServerClaim();

   private:
    friend class HarvestGate;
    ServerClaim(std::shared_ptr<State> state, std::string server)
        : state_(std::move(state)), server_(std::move(server)) {}
    std::shared_ptr<State> state_;
    std::string server_;
  };

  enum class Refusal { full, serverBusy };

  // What enter() gave: a pass, or why there is none.
  struct Entry {
    std::optional<Pass> pass;
    Refusal refusal = Refusal::full;
  };

  explicit HarvestGate(std::size_t capacity);

  // A place for one more request, claiming `server` with it when given; the refusal when
  // `capacity` requests run already or another request is harvesting that server.
  Entry enter(const std::optional<std::string>& server);

  // For a request that holds a pass: waits until no other request harvests `server`, then
  // claims it. Every harvest ends, so the wait does.
  ServerClaim claim(const std::string& server);

  std::size_t capacity() const { return capacity_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    std::size_t running = 0;
    std::set<std::string> busy;

    void release(const std::optional<std::string>& server, bool endsRequest);
  };

  const std::size_t capacity_;
  std::shared_ptr<State> state_;
};

}  // namespace varno
