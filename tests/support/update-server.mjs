/* global process, URL, setTimeout, setInterval, clearInterval */
// A test update server: HTTPS on 127.0.0.1 with a certificate made for this run only.
// Usage: node update-server.mjs <folder>. Serves <folder>/www, answers GET /__stats with the
// request count per path, and prints one line {"port", "ca"} once it listens. A file beside a
// served one steers its answer: <name>.truncate sends half of the announced body and cuts the
// connection; <name>.delay holds the answer for that many milliseconds; <name>.drip ("bytes ms")
// sends the body that many bytes every that many milliseconds; <name>.redirect answers 302 to
// the address it holds. Ends when stdin closes.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join, normalize } from "node:path";

const root = process.argv[2];
if (!root) throw new Error("usage: update-server.mjs <folder>");
const tls = join(root, "tls");
const www = join(root, "www");
mkdirSync(tls, { recursive: true });
mkdirSync(www, { recursive: true });

// A throwaway CA and a server certificate for every name under .localhost and 127.0.0.1.
const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
const ca = join(tls, "ca.pem");
const caKey = join(tls, "ca.key");
const key = join(tls, "server.key");
const csr = join(tls, "server.csr");
const cert = join(tls, "server.pem");
const ext = join(tls, "server.ext");
openssl(
  "req",
  "-x509",
  "-newkey",
  "ec",
  "-pkeyopt",
  "ec_paramgen_curve:prime256v1",
  "-nodes",
  "-keyout",
  caKey,
  "-out",
  ca,
  "-days",
  "2",
  "-subj",
  "/CN=inkora test update CA",
  "-addext",
  "basicConstraints=critical,CA:TRUE",
  "-addext",
  "keyUsage=critical,keyCertSign",
);
openssl(
  "req",
  "-newkey",
  "ec",
  "-pkeyopt",
  "ec_paramgen_curve:prime256v1",
  "-nodes",
  "-keyout",
  key,
  "-out",
  csr,
  "-subj",
  "/CN=updates.localhost",
);
writeFileSync(
  ext,
  "subjectAltName=DNS:updates.localhost,DNS:localhost,DNS:*.localhost,IP:127.0.0.1\n" +
    "extendedKeyUsage=serverAuth\n",
);
openssl(
  "x509",
  "-req",
  "-in",
  csr,
  "-CA",
  ca,
  "-CAkey",
  caKey,
  "-CAcreateserial",
  "-out",
  cert,
  "-days",
  "2",
  "-extfile",
  ext,
);

const counts = {};
const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
  const path = decodeURIComponent(new URL(req.url ?? "/", "https://x").pathname);
  if (path === "/__stats") {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(counts));
    return;
  }
  counts[path] = (counts[path] ?? 0) + 1;
  const file = join(www, normalize(path).replace(/^(\.\.[/\\])+/, ""));
  const answer = () => {
    if (existsSync(`${file}.redirect`)) {
      res.writeHead(302, { location: readFileSync(`${file}.redirect`, "utf8").trim() });
      res.end("moved");
      return;
    }
    if (!existsSync(file)) {
      res.writeHead(404);
      res.end("not found");
      return;
    }
    const body = readFileSync(file);
    res.writeHead(200, {
      "content-length": body.length,
      "content-type": "application/octet-stream",
    });
    if (existsSync(`${file}.truncate`)) {
      res.write(body.subarray(0, Math.floor(body.length / 2)), () => res.socket?.destroy());
      return;
    }
    if (existsSync(`${file}.drip`)) {
      const [chunk, every] = readFileSync(`${file}.drip`, "utf8").trim().split(/\s+/).map(Number);
      let sent = 0;
      const timer = setInterval(() => {
        const next = body.subarray(sent, sent + chunk);
        sent += next.length;
        if (sent >= body.length) {
          clearInterval(timer);
          res.end(next);
        } else {
          res.write(next);
        }
      }, every);
      res.on("close", () => clearInterval(timer));
      return;
    }
    res.end(body);
  };
  const delay = existsSync(`${file}.delay`) ? Number(readFileSync(`${file}.delay`, "utf8")) : 0;
  if (delay > 0) setTimeout(answer, delay);
  else answer();
});
server.listen(0, "127.0.0.1", () => {
  const address = server.address();
  process.stdout.write(JSON.stringify({ port: address.port, ca }) + "\n");
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
