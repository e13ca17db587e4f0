// The update flow of the front end: checks, the offer, installing it when asked or, on the
// desktop, by itself outside school hours once nobody has touched the board for half an hour.
// Every outside effect comes in through the arguments, so the rules run under fake timers.

import { isRecord, type BoardDocument } from "../document/model";
import { failureText } from "../document/failure";
import { inShell, invoke } from "../host/bridge";
import type { UpdateInfo as HostUpdateInfo } from "../../shell/js/client";
import { apiBase } from "./apiBase";

declare const __INKORA_DEV_API_HOST__: string;

/** The offer: what `update_fetch` answers, or on Android with `apk` (the package's address). */
export type UpdateInfo = Readonly<HostUpdateInfo> & { readonly apk?: string };

/** Time without a press or a key before an automatic install: the lesson is surely over. */
const autoInstallIdleMs = 30 * 60 * 1000;
/** Local hours h with from ≤ h < to in which nothing installs by itself: school hours. */
const autoInstallBlockedHours = { from: 7, to: 18 } as const;
/** The longest wait for the upload run before installing: the notes' logs go first if they can. */
const uploadWaitMs = 15_000;

/** Version a above version b: pieces split at "." and "-", each read as its leading number. */
export function isNewerVersion(a: string, b: string): boolean {
  const pieces = (v: string) =>
    v.split(/[.-]/).map((p) => {
      const n = parseInt(p, 10);
      return Number.isNaN(n) ? 0 : n;
    });
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

/** The manifest's address for a build whose API origin is `base`. */
export function manifestUrlFor(base: string, devHost: string): string {
  const dev = base === `https://${devHost}` ? "dev/" : "";
  return `${base}/downloads/${dev}inkora.json`;
}

const updateManifestUrl: string = manifestUrlFor(apiBase, __INKORA_DEV_API_HOST__);

/** The Android build's web view names the system in its user-agent text. */
export const isAndroidAgent = (userAgent: string) => /android/i.test(userAgent);
const isAndroid: boolean = typeof navigator !== "undefined" && isAndroidAgent(navigator.userAgent);

/** Where the update calls go; the defaults are the page's own. */
export interface UpdateEnv {
  readonly inShell: boolean;
  readonly android: boolean;
  readonly manifestUrl: string;
  invoke: typeof invoke;
  fetch(url: string, init: RequestInit): Promise<Response>;
}

const pageEnv: UpdateEnv = {
  inShell,
  android: isAndroid,
  manifestUrl: updateManifestUrl,
  invoke,
  fetch: (url, init) => fetch(url, init),
};

const text = (v: unknown) => (typeof v === "string" ? v : undefined);

/** The offered update, or null when there is none; fails with the check's error. */
export async function checkForUpdate(env: UpdateEnv = pageEnv): Promise<UpdateInfo | null> {
  if (!env.inShell) return null;
  if (!env.android) {
    return env.invoke("update_fetch", { endpoint: env.manifestUrl });
  }
  const response = await env.fetch(env.manifestUrl, { cache: "no-store" });
  if (!response.ok) throw new Error(`update check failed (${response.status})`);
  const manifest: unknown = await response.json();
  if (!isRecord(manifest)) return null;
  const platforms = isRecord(manifest.platforms) ? manifest.platforms : {};
  const entry = isRecord(platforms.android) ? platforms.android : undefined;
  const version = text(entry?.version) ?? text(manifest.version);
  const url = text(entry?.url);
  if (!entry || !url || !version) return null;
  const running = await env.invoke("plugin:app|version");
  if (!isNewerVersion(version, running)) return null;
  return { version, notes: text(manifest.notes) ?? null, apk: url };
}

/** Opens the Android package's address, or installs the desktop package (the process ends). */
export async function installUpdate(offer: UpdateInfo, env: UpdateEnv = pageEnv): Promise<void> {
  if (offer.apk) {
    await env.invoke("plugin:opener|open_url", { url: offer.apk });
    return;
  }
  await env.invoke("update_install");
}

/** One scheduled check: an answer becomes the offer; nothing and failures leave it. */
export async function pollUpdate(
  setOffer: (offer: UpdateInfo) => void,
  check: () => Promise<UpdateInfo | null> = checkForUpdate,
): Promise<void> {
  try {
    const offer = await check();
    if (offer) setOffer(offer);
  } catch (err) {
    console.warn("update check will retry", err);
  }
}

/** The automatic-install rule, tested every minute while a desktop offer waits. */
export function autoInstallTick(
  lastActivity: number,
  runUpdate: () => void,
  now: Date = new Date(),
): void {
  const hour = now.getHours();
  const schoolHours = hour >= autoInstallBlockedHours.from && hour < autoInstallBlockedHours.to;
  if (!schoolHours && now.getTime() - lastActivity >= autoInstallIdleMs) runUpdate();
}

/** What `runUpdate` reads and changes of the application component. */
export interface RunUpdateDeps {
  readonly offer: UpdateInfo | null;
  readonly updating: boolean;
  closePopover(): void;
  toast(text: string): void;
  setUpdating(updating: boolean): void;
  setOffer(offer: UpdateInfo | null): void;
  /** The latest document, or nothing while it loads. */
  latest(): BoardDocument | null | undefined;
  save(doc: BoardDocument): Promise<unknown>;
  /** One upload run of the ink log. */
  syncNow(): Promise<void>;
  install?(offer: UpdateInfo): Promise<void>;
  wait?(ms: number): Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Installs the offer: saves, gives the upload run up to 15 s, then installs. Never fails. */
export async function runUpdate(d: RunUpdateDeps): Promise<void> {
  const offer = d.offer;
  if (!offer || d.updating) return;
  d.closePopover();
  const install = d.install ?? ((o: UpdateInfo) => installUpdate(o));
  if (offer.apk) {
    try {
      await install(offer);
    } catch (err) {
      d.toast(`Couldn't open the download: ${failureText(err)}`);
    }
    return;
  }
  d.setUpdating(true);
  d.toast(`Updating to ${offer.version}\u2026`);
  try {
    const doc = d.latest();
    if (doc) await d.save(doc);
    const wait = d.wait ?? sleep;
    // The upload run goes on by itself if it takes longer.
    await Promise.race([d.syncNow().catch(() => undefined), wait(uploadWaitMs)]);
    await install(offer);
  } catch (err) {
    d.setUpdating(false);
    d.setOffer(null);
    d.toast(`Update failed: ${failureText(err)}`);
  }
}
