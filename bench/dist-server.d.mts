export interface DistServer {
  /** The page's address, ending in "/". */
  url: string;
  close(): Promise<void>;
}

export function serveDist(options?: {
  /** Texts answered as JSON by path, read at each request. */
  routes?: Readonly<Record<string, () => string>>;
  /** HTML written at the start of every page's <head>. */
  head?: string;
}): Promise<DistServer>;
