#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorlMCP/Client/MCPTransport.hpp"

namespace varno {

// A remote server whose url holds references (`http://127.0.0.1:${env:PORT}/mcp`): start() fills
// them (ReferenceFilling), then makes the transport for the filled url and starts it; everything
// else goes to that transport. Until then nothing is sent anywhere.
class FilledURLTransport final : public MCPTransport {
 public:
  using SecretLookup = std::function<std::optional<std::string>(const std::string& name)>;
  // The transport for the filled url.
  using Make = std::function<std::shared_ptr<MCPTransport>(const std::string& url)>;

  FilledURLTransport(std::string serverName, std::string url, SecretLookup lookUpSecret, Make make);
  ~FilledURLTransport() override;
  FilledURLTransport(const FilledURLTransport&) = delete;
  FilledURLTransport& operator=(const FilledURLTransport&) = delete;

  // Throws UnresolvedSecretsError when a reference is not filled, and
  // MCPError::connectionFailed naming the url as written (never its filled form, which may hold
  // a secret) when the filled url is no http or https URL.
  std::shared_ptr<MessageStream> start() override;
  void send(const std::string& message) override;
  void close() override;
  std::optional<std::string> endReason() const override;
  bool isRemote() const override { return true; }

 private:
  std::shared_ptr<MCPTransport> current() const;

  const std::string serverName_;
  const std::string url_;
  const SecretLookup lookUpSecret_;
  const Make make_;
  mutable std::mutex mutex_;
  std::shared_ptr<MCPTransport> inner_;
};

}  // namespace varno
