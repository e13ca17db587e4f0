// A board API server for tests: real HTTPS on 127.0.0.1 with a certificate made for this run, the
// three endpoints, a record of every request, and faults on demand. Browsers reach it either
// directly (https://127.0.0.1:port) or as the production API host through the HTTP proxy it also
// runs, which accepts CONNECT to that one host only.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttp } from "node:http";
import { createServer as createHttps, type Server as HttpsServer } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import { apiHost } from "../../build-settings.ts";
import {
  setUpBrowserPage,
  type BrowserPage,
  type DevServerOptions,
  type LaunchOptions,
} from "./harness";

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  /** The parsed body, when it was JSON. */
  json?: unknown;
  /** The answer given: a status, or how the request was failed. */
  outcome: number | "reset" | "hang";
  /** Body bytes written for a flooded or dripped answer, and when the client hung up. */
  streamed?: { bytes: number; closedAt?: number };
}

/** How to fail one request. */
export type Fault =
  | { status: number; body?: string; headers?: Record<string, string> }
  | { reset: true }
  | { flood: true }
  | { drip: true }
  | { hang: true }
  | { garbage: true }
  | { delayMs: number };

export interface ClassRecord {
  id: string | number;
  grade: string;
  section: string;
  studentCount: number;
}

export interface KeyRecord {
  schoolName: string;
  classId?: string | number | null;
  classes: ClassRecord[];
}

export interface BoardServer {
  /** https://127.0.0.1:port */
  origin: string;
  /** The proxy, as host:port, that routes the production API host here. */
  proxy: string;
  /** The production host the proxy routes. */
  host: string;
  /** The server's certificate (PEM), for a client that trusts it for `host` only. */
  certFile: string;
  requests: RecordedRequest[];
  /** Every address a client asked the proxy for, "host:port" of a CONNECT or a plain URL. */
  proxied: string[];
  /** Known keys and what GET /v2/board/me answers for them; any other key gets 401. */
  keys: Map<string, KeyRecord>;
  /** Called for every request after CORS preflights; answer a fault to fail it. */
  fault: (req: RecordedRequest) => Fault | undefined;
  /** Every accepted ink batch, in arrival order. */
  inkBatches(): { pageId: string; events: { t: number }[]; sentAt: number }[];
  reset(): void;
  close(): Promise<void>;
}

function makeCertificate(
  dir: string,
  host: string,
): { key: Buffer; cert: Buffer; certFile: string } {
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-days",
      "1",
      "-subj",
      `/CN=${host}`,
      "-addext",
      `subjectAltName=DNS:${host},IP:127.0.0.1`,
      "-keyout",
      key,
      "-out",
      cert,
    ],
    { stdio: "ignore" },
  );
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "X-Board-Key, Content-Type",
  "access-control-allow-methods": "GET, POST",
  "access-control-max-age": "600",
};

function send(
  res: ServerResponse,
  status: number,
  body: string,
  json = true,
  headers: Record<string, string> = {},
) {
  res.writeHead(status, {
    ...cors,
    "content-type": json ? "application/json" : "text/plain",
    ...headers,
  });
  res.end(body);
}

// A flood writes this much per chunk, as fast as the client takes it; a drip one byte this often.
const FLOOD_CHUNK = Buffer.alloc(64 * 1024, "[1,");
const DRIP_EVERY_MS = 100;

/** A 200 whose JSON-looking body never ends: written until the client hangs up. */
function stream(res: ServerResponse, rec: RecordedRequest, how: "flood" | "drip") {
  const streamed: { bytes: number; closedAt?: number } = { bytes: 0 };
  rec.streamed = streamed;
  rec.outcome = 200;
  res.writeHead(200, { ...cors, "content-type": "application/json" });
  let timer: NodeJS.Timeout | undefined;
  res.on("close", () => {
    streamed.closedAt = Date.now();
    clearTimeout(timer);
  });
  const flood = () => {
    while (!res.destroyed) {
      streamed.bytes += FLOOD_CHUNK.length;
      if (!res.write(FLOOD_CHUNK)) return void res.once("drain", flood);
    }
  };
  const drip = () => {
    if (res.destroyed) return;
    streamed.bytes += 1;
    res.write("[");
    timer = setTimeout(drip, DRIP_EVERY_MS);
  };
  (how === "flood" ? flood : drip)();
}

export async function startBoardServer(): Promise<BoardServer> {
  const dir = mkdtempSync(join(tmpdir(), "inkora-board-api-"));
  const host = apiHost();
  const tls = makeCertificate(dir, host);
  const sockets = new Set<Socket>();
  const hanging = new Set<ServerResponse>();

  const state: BoardServer = {
    origin: "",
    proxy: "",
    host,
    certFile: tls.certFile,
    requests: [],
    proxied: [],
    keys: new Map(),
    fault: () => undefined,
    inkBatches() {
      return state.requests
        .filter((r) => r.path === "/v2/board/ink" && r.outcome === 200)
        .map((r) => r.json as { pageId: string; events: { t: number }[]; sentAt: number });
    },
    reset() {
      state.requests.length = 0;
      state.proxied.length = 0;
      state.fault = () => undefined;
      state.keys.clear();
    },
    async close() {
      for (const res of hanging) res.destroy();
      for (const s of sockets) s.destroy();
      await Promise.all([new Promise((r) => https.close(r)), new Promise((r) => proxy.close(r))]);
      rmSync(dir, { recursive: true, force: true });
    },
  };

  const answer = (req: IncomingMessage, res: ServerResponse, rec: RecordedRequest) => {
    const key = req.headers["x-board-key"];
    const known = typeof key === "string" ? state.keys.get(key) : undefined;
    if (!known) {
      rec.outcome = 401;
      return send(res, 401, JSON.stringify({ error: `unknown key ${String(key)}` }));
    }
    rec.outcome = 200;
    if (req.method === "GET" && rec.path === "/v2/board/me") {
      return send(res, 200, JSON.stringify(known));
    }
    if (req.method === "POST" && (rec.path === "/v2/board/link" || rec.path === "/v2/board/ink")) {
      if (rec.json === undefined) {
        rec.outcome = 400;
        return send(res, 400, JSON.stringify({ error: "body is not JSON" }));
      }
      return send(res, 200, JSON.stringify({ ok: true }));
    }
    rec.outcome = 404;
    send(res, 404, JSON.stringify({ error: "no such endpoint" }));
  };

  const handler = (req: IncomingMessage, res: ServerResponse) => {
    if (req.method === "OPTIONS") return send(res, 204, "", false);
    const chunks: Buffer[] = [];
    const rec: RecordedRequest = {
      method: req.method ?? "",
      path: (req.url ?? "").split("?")[0]!,
      headers: { ...req.headers },
      body: "",
      outcome: 0,
    };
    const fault = state.fault(rec);
    if (fault && "reset" in fault) {
      // Read part of the body, then drop the connection without an answer.
      rec.outcome = "reset";
      state.requests.push(rec);
      req.once("data", () => req.socket.destroy());
      req.once("end", () => req.socket.destroy());
      return;
    }
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      rec.body = Buffer.concat(chunks).toString("utf8");
      try {
        rec.json = JSON.parse(rec.body);
      } catch {
        rec.json = undefined;
      }
      state.requests.push(rec);
      if (!fault) return answer(req, res, rec);
      if ("hang" in fault) {
        rec.outcome = "hang";
        hanging.add(res);
        return;
      }
      if ("status" in fault) {
        rec.outcome = fault.status;
        return send(res, fault.status, fault.body ?? "", false, fault.headers);
      }
      if ("flood" in fault || "drip" in fault) {
        hanging.add(res);
        return stream(res, rec, "flood" in fault ? "flood" : "drip");
      }
      if ("garbage" in fault) {
        // A success whose body is not JSON: the client reads it as an empty answer.
        rec.outcome = 200;
        return send(res, 200, "<html>gateway says hello", false);
      }
      setTimeout(() => answer(req, res, rec), fault.delayMs);
    });
  };

  const https = createHttps({ key: tls.key, cert: tls.cert }, handler) as HttpsServer;
  https.on("connection", (s: Socket) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  // The proxy hands a CONNECT to the API host over to the HTTPS server; nothing else goes anywhere.
  const proxy = createHttp((req, res) => {
    state.proxied.push(req.url ?? "");
    res.writeHead(403);
    res.end();
  });
  proxy.on("connect", (req: IncomingMessage, client: Socket, head: Buffer) => {
    sockets.add(client);
    client.on("close", () => sockets.delete(client));
    client.on("error", () => undefined);
    state.proxied.push(req.url ?? "");
    if ((req.url ?? "") !== `${host}:443`) {
      client.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    client.write("HTTP/1.1 200 Connection Established\r\n\r\n", () => {
      if (head.length > 0) client.unshift(head);
      https.emit("connection", client);
    });
  });
  await new Promise<void>((r) => https.listen(0, "127.0.0.1", r));
  await new Promise<void>((r) => proxy.listen(0, "127.0.0.1", r));
  const port = (https.address() as { port: number }).port;
  const proxyPort = (proxy.address() as { port: number }).port;
  state.origin = `https://127.0.0.1:${port}`;
  state.proxy = `127.0.0.1:${proxyPort}`;
  return state;
}

/**
 * Chromium switches for a test profile that reaches the production API host through this server
 * and accepts its certificate.
 */
export function chromiumBoardArgs(server: BoardServer): string[] {
  return [`--proxy-server=http://${server.proxy}`, "--ignore-certificate-errors"];
}

/** Environment for the host window under --automation: the same route and certificate. */
export function hostBoardEnv(server: BoardServer): Record<string, string> {
  return {
    INKORA_AUTOMATION_PROXY: `http://${server.proxy}`,
    INKORA_AUTOMATION_CERT: server.certFile,
    INKORA_AUTOMATION_CERT_HOST: server.host,
  };
}

export interface BoardApiPage extends BrowserPage {
  readonly server: BoardServer;
}

// A board API server and one browser and dev server whose page reaches it as the production
// host, for the whole file: registers the hooks that start and stop them (the server first).
export function setUpBoardApiPage(opts: { server?: DevServerOptions } = {}): BoardApiPage {
  let srv: BoardServer | undefined;
  const launch: LaunchOptions = {};
  beforeAll(async () => {
    srv = await startBoardServer();
    launch.args = chromiumBoardArgs(srv);
  });
  afterAll(async () => srv?.close());
  const bp = setUpBrowserPage({ ...opts, launch });
  return {
    get page() {
      return bp.page;
    },
    get url() {
      return bp.url;
    },
    get server() {
      if (!srv) throw new Error("the board API server is used before beforeAll ran");
      return srv;
    },
  };
}
