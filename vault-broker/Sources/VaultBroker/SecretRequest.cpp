#include "VaultBroker/SecretRequest.hpp"

#include "QuorlMCPStore/Json/JsonWriter.hpp"
#include "VaultBroker/WireFields.hpp"

namespace varno {

std::string SecretRequest::encode() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["op"] = op;
  object["name"] = name;
  if (server) object["server"] = *server;
  if (command) object["command"] = *command;
  if (cwd) object["cwd"] = *cwd;
  if (destinationKind) object["destination_kind"] = *destinationKind;
  if (destination) object["destination"] = *destination;
  if (arguments) object["arguments"] = *arguments;
  if (proxy) object["proxy"] = *proxy;
  if (digest) object["digest"] = *digest;
  if (environment) object["environment"] = *environment;
  if (interpreter) object["interpreter"] = *interpreter;
  if (folderFiles) object["folder_files"] = *folderFiles;
  if (code) object["code"] = *code;
  if (agentFolder) object["agent_folder"] = *agentFolder;
  if (agentCode) object["agent_code"] = *agentCode;
  return compactJsonOrdered(object);
}

std::optional<SecretRequest> SecretRequest::decode(std::string_view line) {
  const auto object = wirefields::parseObject(line);
  if (!object) return std::nullopt;
  auto op = wirefields::requiredText(*object, "op");
  auto name = wirefields::requiredText(*object, "name");
  auto server = wirefields::optionalText(*object, "server");
  auto command = wirefields::optionalText(*object, "command");
  auto cwd = wirefields::optionalText(*object, "cwd");
  auto destinationKind = wirefields::optionalText(*object, "destination_kind");
  auto destination = wirefields::optionalText(*object, "destination");
  auto arguments = wirefields::optionalText(*object, "arguments");
  auto proxy = wirefields::optionalText(*object, "proxy");
  auto digest = wirefields::optionalText(*object, "digest");
  auto environment = wirefields::optionalText(*object, "environment");
  auto interpreter = wirefields::optionalText(*object, "interpreter");
  auto folderFiles = wirefields::optionalText(*object, "folder_files");
  auto code = wirefields::optionalText(*object, "code");
  auto agentFolder = wirefields::optionalText(*object, "agent_folder");
  auto agentCode = wirefields::optionalText(*object, "agent_code");
  if (!op || !name || !server.valid || !command.valid || !cwd.valid || !destinationKind.valid ||
      !destination.valid || !arguments.valid || !proxy.valid || !digest.valid ||
      !environment.valid || !interpreter.valid || !folderFiles.valid ||
      !code.valid || !agentFolder.valid || !agentCode.valid) {
    return std::nullopt;
  }
  SecretRequest request(std::move(*name), std::move(server.value), std::move(*op),
                        std::move(command.value), std::move(cwd.value));
  request.destinationKind = std::move(destinationKind.value);
  request.destination = std::move(destination.value);
  request.arguments = std::move(arguments.value);
  request.proxy = std::move(proxy.value);
  request.digest = std::move(digest.value);
  request.environment = std::move(environment.value);
  request.interpreter = std::move(interpreter.value);
  request.folderFiles = std::move(folderFiles.value);
  request.code = std::move(code.value);
  request.agentFolder = std::move(agentFolder.value);
  request.agentCode = std::move(agentCode.value);
  return request;
}

}  // namespace varno
