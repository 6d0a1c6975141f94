#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

// One request line of the vault broker: "give me the secret NAME". A client sends op "resolve";
// the server handles every op alike.
struct SecretRequest {
  SecretRequest() = default;
  SecretRequest(std::string name, std::optional<std::string> server = std::nullopt,
                std::string op = "resolve", std::optional<std::string> command = std::nullopt,
                std::optional<std::string> cwd = std::nullopt)
      : op(std::move(op)),
        name(std::move(name)),
        server(std::move(server)),
        command(std::move(command)),
        cwd(std::move(cwd)) {}

  std::string op;
  std::string name;
  // The store name of the MCP server the secret is for.
  std::optional<std::string> server;
  // The shell command of a vault-injected run, and its working folder.
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  // What kind of place the value goes to: "remote" (a server reached over the network),
  // "program" (a local server's program) or "command" (a vault-injected run). Readers word the
  // destination from this, never from the destination's text.
  std::optional<std::string> destinationKind;
  // Where the value goes: a remote server's origin as the router will connect to it (its
  // variables filled in), a local server's program by its absolute path, or the program an
  // injected command's first word runs (after the PATH lookup in the command's own environment,
  // against its folder), when it names one. A local program's working folder, when the program
  // or an argument is a relative path, is in `cwd`; a command's folder always is.
  std::optional<std::string> destination;
  // A local program's arguments as they will run (the router's variables filled in), each
  // quoted as a shell reads it and joined by blanks.
  std::optional<std::string> arguments;
  // The proxy that carries a remote's request ("scheme://host:port"), when one does.
  std::optional<std::string> proxy;
  // The SHA-256 of the server's definition as the router uses it, or of an injected command's
  // env_vars as written: a remembered approval holds only for the same digest.
  std::optional<std::string> digest;
  // The variables of the start environment that choose what code runs in the program or the
  // command (the loader's LD_ ones, PYTHONPATH, NODE_OPTIONS, BASH_ENV…): "NAME=value" lines
  // sorted by name, joined by line feeds; absent when there is none.
  std::optional<std::string> environment;
  // The interpreter that runs the program when it is a script: its "#!" line's, or the program
  // a "#!/usr/bin/env" line finds on the PATH it runs with.
  std::optional<std::string> interpreter;
  // What in the folder a local program runs in chooses its code, when that is the router's own
  // folder: "name=sha256:<digest>" lines for files, "name/" for folders, sorted.
  std::optional<std::string> folderFiles;
  // The code that runs, by its bytes: the program, its interpreter and the code files the
  // command or arguments name ("<path>=sha256:<digest>" lines, sorted; a file over 1 MiB by its
  // size, change time and inode). A remembered approval holds only for the same.
  std::optional<std::string> code;
  // The folder an agent may write (the router's folder and below; for an injected command from
  // a router started elsewhere, the command's folder) when the start is given any path there,
  // and which: "program:<path>", "folder:<path>", "argument:<path>", "variable:<NAME>=<path>",
  // or "command:" for an injected command from a router that has one. No digest covers what
  // lies there: the approval is for this one request, whatever the caller asks.
  std::optional<std::string> agentFolder;
  std::optional<std::string> agentCode;

  // Whether the approval can hold for this request alone: it names an agent's folder, or it is
  // an injected command's, whose text is the agent's whatever folder it names.
  bool onceOnly() const { return agentFolder.has_value() || (command && !command->empty()); }

  // One optional part of a request: its key on the wire and its member.
  struct OptionalPart {
    std::string_view key;
    std::optional<std::string> SecretRequest::*member;
  };
  static constexpr std::size_t kOptionalPartCount = 14;
  // Every optional part, in wire order. The encoder, the decoder and whatever reads a request
  // part by part (a grant's key) go through this one list, so no part can be left out of any of
  // them; the size check below the type fails the build for a member that is not in it.
  static const std::array<OptionalPart, kOptionalPartCount>& optionalParts();

  // Compact JSON in the order op, name, then optionalParts(); absent parts left out.
  std::string encode() const;

  // nullopt unless the line is a JSON object whose "op" and "name" are strings and whose optional
  // fields are strings when present and not null (missing or null: absent). Other keys are
  // ignored.
  static std::optional<SecretRequest> decode(std::string_view line);

  friend bool operator==(const SecretRequest&, const SecretRequest&) = default;
};

// A member added to SecretRequest must be added to optionalParts() too.
static_assert(sizeof(SecretRequest) == 2 * sizeof(std::string) + SecretRequest::kOptionalPartCount *
                                                                     sizeof(std::optional<std::string>),
              "every optional member of SecretRequest is one of its optionalParts()");

}  // namespace varno
