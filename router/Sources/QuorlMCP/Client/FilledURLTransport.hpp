#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorlMCP/Client/MCPTransport.hpp"

namespace varno {

class FilledValues;

// Every remote server is reached through this: start() fills the references of its url
// (`http://127.0.0.1:${env:PORT}/mcp`, `…/mcp?api_key=${vault:KEY}`; ReferenceFilling), then
// makes the transport for the filled url and starts it; everything else goes to that transport.
// Until then nothing is sent anywhere.
//
// It keeps what was filled in, into the url and (through the inner transport) into the headers
// (FilledValues), for its client to hide in every text it hands out. A filled value leaves only
// in the requests it was filled for.
class FilledURLTransport final : public MCPTransport {
 public:
  using SecretLookup = std::function<std::optional<std::string>(const std::string& name)>;
  // The transport for the filled url, given where to keep what it fills in itself.
  using Make = std::function<std::shared_ptr<MCPTransport>(const std::string& url,
                                                           std::shared_ptr<FilledValues> filled)>;

  FilledURLTransport(std::string serverName, std::string url, SecretLookup lookUpSecret, Make make);
  ~FilledURLTransport() override;
  FilledURLTransport(const FilledURLTransport&) = delete;
  FilledURLTransport& operator=(const FilledURLTransport&) = delete;

  // Throws UnresolvedSecretsError when a reference is not filled, and
  // MCPError::connectionFailed naming the url as written when the filled url is no http or
  // https URL.
  std::shared_ptr<MessageStream> start() override;
  void send(const std::string& message) override;
  bool trySend(const std::string& message,
               std::function<void(std::exception_ptr)> onLateFailure) override;
  void close() override;
  std::optional<std::string> endReason() const override;
  std::optional<StatusRefusal> endRefusal() const override;
  bool isRemote() const override { return true; }
  std::string peerName() const override { return serverName_; }
  std::shared_ptr<const FilledValues> filledValues() const override { return filled_; }

  // The transport the server is reached through: from the start for a url with nothing to
  // fill, else once start() has filled it.
  std::shared_ptr<MCPTransport> innerTransport() const;

 private:
  std::shared_ptr<MCPTransport> current() const;

  const std::string serverName_;
  const std::string url_;
  const SecretLookup lookUpSecret_;
  const Make make_;
  const std::shared_ptr<FilledValues> filled_;
  const bool fillsURL_;
  mutable std::mutex mutex_;
  std::shared_ptr<MCPTransport> inner_;
  bool starting_ = false;
  bool started_ = false;
};

}  // namespace varno
