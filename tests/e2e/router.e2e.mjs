// End-to-end run of the built router, driven by the official MCP TypeScript client the way an
// agent client drives it: a temporary store holds server-everything and the management server;
// the client initializes, lists the meta-tools, searches, routes calls to both children, adds a
// server through the management server and sees the router announce and serve it. A second run
// reaches server-everything over streamable HTTP instead of stdio.
//
// Environment: VARNO_BIN_DIR (where the programs land) and VARNO_PEERS_DIR (tests/peers/
// node_modules). Exit status 77 means skipped (a prerequisite is not built or installed).
// Every wait has a limit; every process started here is killed before the script ends.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const SKIP = 77;
const OVERALL_LIMIT_MS = 240_000;
const CALL_LIMIT_MS = 60_000;

const META_TOOLS = [
  "search_tools",
  "execute_tool",
  "list_servers",
  "use_server",
  "release_server",
  "list_skills",
  "read_skill",
  "search_skills",
  "list_rules",
  "read_rules",
  "vault_inject",
];

function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

const binDir = process.env.VARNO_BIN_DIR;
const peersDir = process.env.VARNO_PEERS_DIR;
if (!binDir || !peersDir) skip("VARNO_BIN_DIR and VARNO_PEERS_DIR must both be set");
const sdkDir = path.join(peersDir, "@modelcontextprotocol", "sdk", "dist", "esm");
const everythingJs = path.join(
  peersDir, "@modelcontextprotocol", "server-everything", "dist", "index.js");
if (!fs.existsSync(path.join(sdkDir, "client", "index.js")) || !fs.existsSync(everythingJs)) {
  skip(`test peers are not installed in ${peersDir} (npm ci in tests/peers)`);
}
const routerBin = path.join(binDir, "quorl-mcp-router");
const managementBin = path.join(binDir, "varno-management-mcp");
for (const program of [routerBin, managementBin]) {
  if (!isExecutable(program)) skip(`${program} is not built`);
}

const sdk = (file) => import(pathToFileURL(path.join(sdkDir, file)).href);
const { Client } = await sdk("client/index.js");
const { StdioClientTransport } = await sdk("client/stdio.js");
const { ToolListChangedNotificationSchema } = await sdk("types.js");

// ---------------------------------------------------------------------------------------------
// Bookkeeping: processes and folders to clean up whatever happens.

const liveProcesses = new Set();
const tempFolders = [];

function track(child) {
  liveProcesses.add(child);
  child.once("exit", () => liveProcesses.delete(child));
  return child;
}

function killEverything() {
  for (const child of liveProcesses) {
    try {
      child.kill("SIGKILL");
    } catch {
      // already gone
    }
  }
}

function removeTempFolders() {
  for (const folder of tempFolders) fs.rmSync(folder, { recursive: true, force: true });
}

const overallTimer = setTimeout(() => {
  console.error(`FAIL: the end-to-end run did not finish within ${OVERALL_LIMIT_MS / 1000} s`);
  killEverything();
  removeTempFolders();
  process.exit(1);
}, OVERALL_LIMIT_MS);

function withLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function makeTempHome(label) {
  const home = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), `varno-e2e-${label}-`)));
  tempFolders.push(home);
  return home;
}

// The pids whose parent is `pid`, from /proc.
function childPids(pid) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) found.push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return found;
}

function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ---------------------------------------------------------------------------------------------
// server-everything over streamable HTTP.

async function startEverythingHttp() {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const child = track(
      spawn(process.execPath, [everythingJs, "streamableHttp"], {
        env: { ...process.env, PORT: String(port) },
        stdio: ["ignore", "ignore", "pipe"],
      }),
    );
    let stderr = "";
    const ready = new Promise((resolve, reject) => {
      child.stderr.setEncoding("utf8");
      child.stderr.on("data", (chunk) => {
        stderr += chunk;
        if (stderr.includes(`MCP Streamable HTTP Server listening on port ${port}`)) resolve();
      });
      child.once("exit", (code) => reject(new Error(`exited with ${code} before listening`)));
    });
    try {
      await withLimit(ready, 30_000, "server-everything (streamable HTTP) start");
      return { port, child };
    } catch (error) {
      child.kill("SIGKILL");
      // Another program may have taken the port between our probe and the server's listen.
      if (attempt < 3 && stderr.includes("already in use")) continue;
      throw new Error(`${error.message}\n${stderr}`);
    }
  }
}

async function stopProcess(child, limitMs) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  try {
    await withLimit(exited, limitMs, "stopping a peer");
  } catch {
    child.kill("SIGKILL");
  }
}

// ---------------------------------------------------------------------------------------------
// One router session.

function textOf(result) {
  assert.ok(Array.isArray(result.content), "a tool result carries a content array");
  assert.equal(result.content[0]?.type, "text");
  return result.content[0].text;
}

class RouterSession {
  constructor(label, home, agentHome) {
    this.label = label;
    this.home = home;
    this.agentHome = agentHome;
    this.stderr = "";
    this.listChanged = 0;
    this.listChangedWaiters = [];
  }

  async start() {
    const env = {
      HOME: this.home,
      AGENT_HOME: this.agentHome,
      XDG_CONFIG_HOME: path.join(this.home, ".config"),
      XDG_DATA_HOME: path.join(this.home, ".local", "share"),
      PATH: process.env.PATH ?? "/usr/bin:/bin",
    };
    // Sanitizer settings of the test run reach the router and, through it, its children.
    for (const key of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) {
      if (process.env[key] !== undefined) env[key] = process.env[key];
    }
    this.transport = new StdioClientTransport({
      command: routerBin,
      args: [],
      env,
      cwd: this.home,
      stderr: "pipe",
    });
    this.transport.stderr.setEncoding("utf8");
    this.transport.stderr.on("data", (chunk) => {
      // The tail is what helps when something fails; keep the memory bounded.
      this.stderr = (this.stderr + chunk).slice(-200_000);
    });
    this.client = new Client({ name: "varno-e2e", version: "1.0.0" });
    this.client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
      this.listChanged += 1;
      for (const wake of this.listChangedWaiters.splice(0)) wake();
    });
    await withLimit(this.client.connect(this.transport), CALL_LIMIT_MS, "initialize");
    // The process object is the transport's own; the exit status is checked at the end.
    this.process = this.transport._process;
    if (this.process) track(this.process);
    this.pid = this.transport.pid;
  }

  // A sanitizer report is most useful from its first line; otherwise the tail tells the most.
  stderrExcerpt() {
    const report = this.stderr.search(/ERROR: (Address|Leak|Thread)Sanitizer|runtime error:/);
    const from = report >= 0 ? report : Math.max(0, this.stderr.length - 20_000);
    return this.stderr.slice(from, from + 20_000);
  }

  nextListChanged() {
    const seen = this.listChanged;
    return () =>
      this.listChanged > seen
        ? Promise.resolve()
        : new Promise((resolve) => this.listChangedWaiters.push(resolve));
  }

  async call(name, args = {}) {
    return withLimit(
      this.client.callTool({ name, arguments: args }, undefined, { timeout: CALL_LIMIT_MS }),
      CALL_LIMIT_MS + 5_000,
      `tools/call ${name}`,
    );
  }

  async text(name, args = {}) {
    const result = await this.call(name, args);
    assert.notEqual(result.isError, true, `${name} answered an error: ${JSON.stringify(result)}`);
    return textOf(result);
  }

  async execute(tool, args) {
    return this.call("execute_tool", { name: tool, arguments: args });
  }

  // Ends the session the way an agent client does (end of standard input) and checks that the
  // router exits with status 0 and leaves no child running.
  async finish() {
    const children = this.pid ? childPids(this.pid) : [];
    assert.ok(children.length > 0, "the warm children are the router's own processes");
    const proc = this.process;
    if (proc && proc.exitCode === null && proc.signalCode === null) {
      const exited = new Promise((resolve) => proc.once("exit", resolve));
      proc.stdin.end();
      await withLimit(exited, 30_000, "router exit after end of input");
      assert.equal(proc.signalCode, null, "the router was not ended by a signal");
      assert.equal(proc.exitCode, 0, "the router exits with status 0 at end of input");
    }
    await this.client.close();
    const deadline = Date.now() + 15_000;
    while (children.some(isRunning) && Date.now() < deadline) await sleep(50);
    assert.deepEqual(children.filter(isRunning), [], "every warm child ended with the router");
    return children.length;
  }
}

// ---------------------------------------------------------------------------------------------
// The flow, the same for both transports.

async function runFlow({ label, everythingEntry, addedServer, endpointText, prepareHome }) {
  const home = makeTempHome(label);
  const agentHome = path.join(home, "store");
  fs.mkdirSync(agentHome, { recursive: true });
  prepareHome?.(home);
  const config = {
    mcpServers: {
      everything: everythingEntry,
      "varno-management": { command: managementBin },
    },
  };
  fs.writeFileSync(path.join(agentHome, "router_config.json"), `${JSON.stringify(config, null, 2)}\n`);

  const session = new RouterSession(label, home, agentHome);
  try {
    await session.start();
    const { client } = session;

    // initialize
    const info = client.getServerVersion();
    assert.equal(info.name, "ridododa-rud-eredoz");
    assert.equal(info.version, "1.0.0");
    assert.equal(client.getServerCapabilities()?.tools?.listChanged, true);

    // tools/list: the eleven meta-tools, in their order, and no direct tools.
    const listed = await withLimit(client.listTools(), CALL_LIMIT_MS, "tools/list");
    assert.deepEqual(listed.tools.map((tool) => tool.name), META_TOOLS);
    for (const tool of listed.tools) {
      assert.equal(tool.inputSchema.type, "object", `${tool.name} has an object schema`);
      assert.ok(tool.description.length > 0, `${tool.name} has a description`);
    }

    // Nothing is cached yet: the search finds nothing and names the servers to activate.
    let text = await session.text("search_tools", { query: "sum of two numbers" });
    assert.match(text, /^No matching tools found for your query\./);
    assert.match(text, /- \*\*everything\*\* \[NEEDS_ACTIVATION\] \(active, cold\)/);
    assert.match(text, /- \*\*varno-management\*\* \[NEEDS_ACTIVATION\] \(active, cold\)/);

    // use_server harvests the tools and warms the child.
    text = await session.text("use_server", { name: "everything" });
    assert.match(text, /^Server "everything" is now active and warm\. Its tools \(\d+\):\n/);
    assert.match(text, /^- everything__get-sum$/m);
    assert.match(text, /^- everything__echo$/m);

    text = await session.text("search_tools", { query: "sum of two numbers", limit: 3 });
    assert.match(text, /^Here are the top tools matching your query:\n\n### Tool: `everything__get-sum`\n/);
    assert.match(text, /\* \*\*Server\*\*: everything\n/);
    assert.match(text, /"inputSchema" : \{/, "the parameters show the cached tool definition");

    // execute_tool routes to server-everything.
    let result = await session.execute("everything__get-sum", { a: 2, b: 40 });
    assert.notEqual(result.isError, true);
    assert.equal(textOf(result), "The sum of 2 and 40 is 42.");

    // A child's tool error reaches the client as a result with isError, not as a protocol error.
    result = await session.execute("everything__get-sum", { a: "two", b: 40 });
    assert.equal(result.isError, true);
    assert.match(textOf(result), /Invalid arguments for tool get-sum/);

    // A server the store does not know is an argument error that points to search_tools.
    await assert.rejects(
      session.execute("nowhere__tool", {}),
      (error) => error.code === -32602 && /search_tools/.test(error.message),
    );
    // Methods the router does not serve are -32601 (ping among them).
    await assert.rejects(withLimit(client.ping(), CALL_LIMIT_MS, "ping"), (error) => error.code === -32601);

    text = await session.text("list_servers");
    assert.match(text, /^Child MCP servers:\n\n/);
    assert.ok(
      text.includes(`- **everything** [AVAILABLE] (active, warm) — `) && text.includes(endpointText),
      `list_servers shows everything as available and warm at ${endpointText}:\n${text}`,
    );

    // The management server is reached through the router as a child, on the same store.
    text = await session.text("execute_tool", {
      name: "varno-management__varno_store_info",
      arguments: {},
    });
    assert.equal(text, `store: ${agentHome}\nservers: 2\nskills: 0\nrules: 0`);

    // Adding a server through the management server changes router_config.json; the router
    // reloads, announces the change and serves the new server's tools.
    const listChanged = session.nextListChanged();
    text = await session.text("execute_tool", {
      name: "varno-management__varno_server_add",
      arguments: addedServer.arguments,
    });
    assert.match(text, addedServer.reply);
    await withLimit(listChanged(), 30_000, "notifications/tools/list_changed after varno_server_add");
    if (addedServer.waitsForTheUser) {
      // A local command an agent added runs only once the user has made it theirs in Varno:
      // nothing was harvested, the listing says why, and a call starts nothing.
      assert.ok(!fs.existsSync(path.join(agentHome, "mcp", "schemas", "more")));
      text = await session.text("list_servers");
      assert.match(text, /^- \*\*more\*\* \[NEEDS_AUTH\].*was not started: an agent added or changed it/m);
      await assert.rejects(session.execute("more__get-sum", { a: 1, b: 2 }),
        /was not started: an agent added or changed it/);
    } else {
    // The management server harvested the new server into the store's schema cache.
    const cached = path.join(agentHome, "mcp", "schemas", "more", "get-sum.json");
    assert.equal(JSON.parse(fs.readFileSync(cached, "utf8")).name, "get-sum");

    // The router reloads once router_config.json has been quiet for a moment, which may be
    // before that harvest has written the schema cache (the cache is not watched): the new
    // server is then listed without tools until it is used.
    text = await session.text("list_servers");
    const added = text.match(/^- \*\*more\*\* \[(AVAILABLE|NEEDS_ACTIVATION)\] \(active, cold\) — /m);
    assert.ok(added, `list_servers shows the added server, active:\n${text}`);
    assert.match(text, /- \*\*everything\*\* \[AVAILABLE\] \(active, warm\)/);
    if (added[1] === "NEEDS_ACTIVATION") {
      console.log(`note - ${label}: the reload came before the harvest; use_server fetched the tools`);
      text = await session.text("use_server", { name: "more" });
      assert.match(text, /^- more__get-sum$/m);
    }

    text = await session.text("search_tools", { query: "sum of two numbers", limit: 10 });
    assert.match(text, /### Tool: `more__get-sum`/);

    result = await session.execute("more__get-sum", { a: 1, b: 2 });
    assert.equal(textOf(result), "The sum of 1 and 2 is 3.");
    }

    text = await session.text("execute_tool", {
      name: "varno-management__varno_store_info",
      arguments: {},
    });
    assert.match(text, /^servers: 3$/m);
    const stored = JSON.parse(fs.readFileSync(path.join(agentHome, "router_config.json"), "utf8"));
    assert.deepEqual(Object.keys(stored.mcpServers).sort(), ["everything", "more", "varno-management"]);

    const children = await session.finish();
    console.log(
      `ok - ${label}: ${session.listChanged} list_changed notification(s), ` +
        `${children} warm child(ren) ended with the router`,
    );
  } catch (error) {
    console.error(`FAIL - ${label}: ${error.stack ?? error}`);
    console.error(`--- router standard error (${label}) ---\n${session.stderrExcerpt()}`);
    throw error;
  }
}

// ---------------------------------------------------------------------------------------------

let failed = false;
try {
  await runFlow({
    label: "stdio",
    everythingEntry: { command: "node", args: [everythingJs, "stdio"] },
    endpointText: `node ${everythingJs} stdio`,
    addedServer: {
      arguments: { name: "more", command: "node", args: [everythingJs, "stdio"] },
      reply: /^added local server 'more' — Server "more" was not started: an agent added or changed it, and its local command runs only once the user has made it theirs/,
      waitsForTheUser: true,
    },
  });

  const http = await startEverythingHttp();
  try {
    const url = `http://127.0.0.1:${http.port}/mcp`;
    await runFlow({
      label: "streamable-http",
      everythingEntry: { url },
      endpointText: url,
      // The management server activates a remote server only when its host is trusted.
      prepareHome: (home) => {
        fs.mkdirSync(path.join(home, ".agent"), { recursive: true });
        fs.writeFileSync(
          path.join(home, ".agent", "trusted_mcp_domains.json"),
          JSON.stringify({ domains: [{ host: "127.0.0.1" }] }),
        );
      },
      addedServer: {
        arguments: { name: "more", url },
        reply:
          /^added remote server 'more' — ✓ host on trusted allowlist \('127\.0\.0\.1'\) — harvested \d+ tool\(s\)$/,
      },
    });
  } finally {
    await stopProcess(http.child, 10_000);
  }
} catch {
  failed = true;
} finally {
  clearTimeout(overallTimer);
  killEverything();
  removeTempFolders();
}
process.exit(failed ? 1 : 0);
