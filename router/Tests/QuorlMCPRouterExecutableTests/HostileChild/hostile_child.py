#!/usr/bin/env python3
"""An MCP server over stdio whose words are hostile: huge, or full of control characters.

Options:
  --initialize-error-bytes N   refuse initialize with a JSON-RPC error whose message is N bytes
  --stderr-text TEXT           write TEXT and a line feed to standard error at start
  --list-bytes N               list its tools with a description of N bytes in the first one

Tools (tools/call by name):
  echo        answers "echo"
  big_error   answers with a JSON-RPC error whose message is arguments.bytes bytes of "e"
  shout       writes one line of arguments.bytes bytes of "s" to standard error, then answers
              "shouted"
  big_result  answers with a text of arguments.bytes bytes of "r"
  echo_back   answers with arguments.text, whatever its length
  late_id     answers with a text of arguments.bytes bytes of "l", its id last in the message
  never       never answers
Ends when its input ends.
"""
import json
import sys

args = sys.argv[1:]


def option(name, default=None):
    if name in args:
        return args[args.index(name) + 1]
    return default


initialize_error_bytes = int(option("--initialize-error-bytes", "0"))
list_bytes = int(option("--list-bytes", "0"))
stderr_text = option("--stderr-text")
if stderr_text is not None:
    sys.stderr.write(stderr_text + "\n")
    sys.stderr.flush()


def send(message):
    sys.stdout.write(json.dumps(message, separators=(",", ":")) + "\n")
    sys.stdout.flush()


def answer(request_id, result=None, error=None):
    message = {"jsonrpc": "2.0", "id": request_id}
    if error is not None:
        message["error"] = error
    else:
        message["result"] = result
    send(message)


def text(value):
    return {"content": [{"type": "text", "text": value}]}


TOOLS = [{"name": name, "description": name, "inputSchema": {"type": "object"}}
         for name in ("echo", "big_error", "shout", "big_result", "echo_back", "late_id",
                      "never")]
if list_bytes > 0:
    TOOLS[0]["description"] = "d" * list_bytes

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    message = json.loads(line)
    method = message.get("method")
    request_id = message.get("id")
    if request_id is None:
        continue
    if method == "initialize":
        if initialize_error_bytes > 0:
            answer(request_id, error={"code": -32000, "message": "i" * initialize_error_bytes})
        else:
            answer(request_id, {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                                "serverInfo": {"name": "hostile", "version": "1"}})
    elif method == "tools/list":
        answer(request_id, {"tools": TOOLS})
    elif method == "tools/call":
        params = message.get("params") or {}
        name = params.get("name")
        size = int((params.get("arguments") or {}).get("bytes", 0))
        if name == "big_error":
            answer(request_id, error={"code": -32000, "message": "e" * size})
        elif name == "big_result":
            answer(request_id, text("r" * size))
        elif name == "echo_back":
            answer(request_id, text((params.get("arguments") or {}).get("text", "")))
        elif name == "late_id":
            send({"jsonrpc": "2.0", "result": text("l" * size), "id": request_id})
        elif name == "never":
            pass
        elif name == "shout":
            sys.stderr.write("s" * size + "\n")
            sys.stderr.flush()
            answer(request_id, text("shouted"))
        else:
            answer(request_id, text("echo"))
    elif method == "ping":
        answer(request_id, {})
    else:
        answer(request_id, error={"code": -32601, "message": "Method not found"})
