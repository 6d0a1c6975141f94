#!/usr/bin/env python3
"""A small MCP server over stdio for timing and failure cases.

Options:
  --pid-file PATH      append this process's id to PATH at start
  --init-delay SEC     wait before answering initialize
  --hang-initialize    never answer initialize
  --tools a,b,c        the tools listed by tools/list (default: echo_name,slow,fail,fail_result)

tools/call by tool name:
  slow         answers after arguments.seconds (default 1) seconds
  fail         answers with a JSON-RPC error
  fail_result  answers with a result whose isError is true
  anything     answers "called <name> with <arguments as JSON>"
Each call is answered on a thread of its own, so calls overlap. Ends when its input ends.
"""
import json
import os
import sys
import threading
import time

args = sys.argv[1:]


def option(name, default=None):
    if name in args:
        return args[args.index(name) + 1]
    return default


pid_file = option("--pid-file")
if pid_file:
    with open(pid_file, "a") as f:
        f.write(f"{os.getpid()}\n")

init_delay = float(option("--init-delay", "0"))
hang_initialize = "--hang-initialize" in args
tool_names = option("--tools", "echo_name,slow,fail,fail_result").split(",")
tool_names = [name for name in tool_names if name]

out_lock = threading.Lock()


def send(message):
    line = json.dumps(message, separators=(",", ":")) + "\n"
    with out_lock:
        sys.stdout.write(line)
        sys.stdout.flush()


def answer(request_id, result=None, error=None):
    message = {"jsonrpc": "2.0", "id": request_id}
    if error is not None:
        message["error"] = error
    else:
        message["result"] = result
    send(message)


def call_tool(request_id, params):
    name = params.get("name")
    arguments = params.get("arguments")
    if name == "slow":
        seconds = (arguments or {}).get("seconds", 1)
        time.sleep(seconds)
        answer(request_id, {"content": [{"type": "text", "text": f"slept {seconds}"}]})
    elif name == "fail":
        answer(request_id, error={"code": -32000, "message": "the tool broke"})
    elif name == "fail_result":
        answer(request_id, {"content": [{"type": "text", "text": "bad input"}], "isError": True})
    else:
        text = f"called {name} with {json.dumps(arguments, sort_keys=True)}"
        answer(request_id, {"content": [{"type": "text", "text": text}]})


def handle(message):
    method = message.get("method")
    request_id = message.get("id")
    if request_id is None:
        return  # a notification
    if method == "initialize":
        if hang_initialize:
            return
        time.sleep(init_delay)
        answer(request_id, {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                            "serverInfo": {"name": "fake", "version": "0"}})
    elif method == "tools/list":
        tools = [{"name": n, "description": f"The {n} tool",
                  "inputSchema": {"type": "object", "properties": {}}} for n in tool_names]
        answer(request_id, {"tools": tools})
    elif method == "tools/call":
        threading.Thread(target=call_tool, args=(request_id, message.get("params") or {}),
                         daemon=True).start()
    else:
        answer(request_id, error={"code": -32601, "message": "Method not found"})


for line in sys.stdin:
    line = line.strip()
    if line:
        handle(json.loads(line))
os._exit(0)
