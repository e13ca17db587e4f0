export interface DistServer {
  /** The page's address, ending in "/". */
  url: string;
  close(): Promise<void>;
}

/** The command line of Chromium opening `url` as an app window, maximized, on its own profile. */
export function chromiumApp(url: string, profile: string): string[];

export function serveDist(options?: {
  /** Texts answered as JSON by path, read at each request. */
  routes?: Readonly<Record<string, () => string>>;
  /** HTML written at the start of every page's <head>. */
  head?: string;
  /** The built files to serve; the build setting's or dist/ unless given. */
  dist?: string;
}): Promise<DistServer>;
