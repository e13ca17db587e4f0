// The loopback HTTPS update server and minisign signing for the update tests and benchmark.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";

const SERVER = join(__dirname, "..", "support", "update-server.mjs");

/** The test build of the host (allowed update domain localhost) beside INKORA_BIN's build. */
export function updateHostBuild(): { binary: string; key: string } {
  const bin = process.env.INKORA_BIN;
  if (!bin) throw new Error("INKORA_BIN is not set");
  const build = dirname(dirname(bin));
  return {
    binary: join(build, "tests", "update-host", "inkora_update_host"),
    key: join(build, "update-test-key", "key.sec"),
  };
}

/** The manifest's platform key of this machine's build. */
export const target = `linux-${process.arch === "x64" ? "x86_64" : process.arch === "arm64" ? "aarch64" : process.arch}`;

export class UpdateServer {
  private constructor(
    private readonly child: ChildProcess,
    readonly port: number,
    readonly ca: string,
    readonly www: string,
  ) {}

  static async start(folder: string): Promise<UpdateServer> {
    const child = spawn("node", [SERVER, folder], { stdio: ["pipe", "pipe", "inherit"] });
    const line = await new Promise<string>((resolve, reject) => {
      const lines = createInterface({ input: child.stdout! });
      lines.once("line", resolve);
      child.once("exit", () => reject(new Error("update server ended")));
    });
    const { port, ca } = JSON.parse(line) as { port: number; ca: string };
    return new UpdateServer(child, port, ca, join(folder, "www"));
  }

  url(path: string): string {
    return `https://updates.localhost:${this.port}${path}`;
  }

  /** Requests of each path so far. */
  stats(): Promise<Record<string, number>> {
    return new Promise((resolve, reject) => {
      const req = request(
        {
          host: "127.0.0.1",
          port: this.port,
          path: "/__stats",
          ca: readFileSync(this.ca),
          servername: "updates.localhost",
        },
        (res) => {
          let body = "";
          res.on("data", (c: Buffer) => (body += c.toString()));
          res.on("end", () => resolve(JSON.parse(body) as Record<string, number>));
        },
      );
      req.on("error", reject);
      req.end();
    });
  }

  async count(path: string): Promise<number> {
    return (await this.stats())[path] ?? 0;
  }

  /** Serves `bytes` at `/v/<name>` and a manifest offering it as `version`. */
  publish(o: {
    version: string;
    notes?: string | null;
    name: string;
    bytes: Buffer | string;
    key: string;
    signature?: string;
  }): void {
    const file = join(this.www, "v", o.name);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, o.bytes);
    const signature = o.signature ?? sign(file, o.key, `inkora ${o.version}`);
    const manifest = {
      version: o.version,
      notes: o.notes ?? null,
      platforms: {
        [target]: {
          url: this.url(`/v/${o.name}`),
          signature: Buffer.from(signature).toString("base64"),
        },
      },
    };
    writeFileSync(join(this.www, "inkora.json"), JSON.stringify(manifest));
  }

  stop(): void {
    this.child.stdin?.end();
  }
}

/** The minisign signature file of `file`, made with the secret key file `key`. */
export function sign(file: string, key: string, trusted = "inkora test", legacy = false): string {
  const out = `${file}.minisig`;
  const args = ["-S", "-s", key, "-m", file, "-x", out, "-t", trusted];
  if (legacy) args.push("-l");
  execFileSync("minisign", args, { stdio: "ignore" });
  return readFileSync(out, "utf8");
}

/** A fresh minisign key pair in `folder`; answers the secret key file. */
export function makeKey(folder: string): string {
  mkdirSync(folder, { recursive: true });
  const sec = join(folder, "key.sec");
  execFileSync("minisign", ["-G", "-f", "-W", "-p", join(folder, "key.pub"), "-s", sec], {
    stdio: "ignore",
  });
  return sec;
}
