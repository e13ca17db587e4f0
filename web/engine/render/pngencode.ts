// PNG encoding of a canvas a strip of rows at a time: the pixels are read back, filtered and handed
// to the platform's deflate stream strip by strip, with a pause between strips whenever a turn of
// the page's thread has run its time, so a picture of tens of megapixels never holds the page.
import type { Ctx2D } from "./draw";

/** Raw bytes read back per strip: a read, its filter and its compression stay a few ms each. */
const STRIP_BYTES = 256 * 1024;

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** The "up" filter: each byte minus the one above it; a board's flat colour turns to zeros. */
const FILTER_UP = 2;

const crcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

/** Running CRC-32 (as PNG chunks use it) over `bytes`, started with `crc` (0 for a new one). */
function crc32(bytes: Uint8Array, crc = 0): number {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

function word(n: number): Uint8Array {
  return new Uint8Array([n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]);
}

const typeBytes = (type: string) => new Uint8Array([...type].map((ch) => ch.charCodeAt(0)));

function chunk(type: string, data: Uint8Array, crc?: number): Uint8Array[] {
  const head = typeBytes(type);
  return [word(data.length), head, data, word(crc ?? crc32(data, crc32(head)))];
}

/** Bytes of compressed data checksummed per turn: about a millisecond's work. */
const CRC_SLICE = 1 << 20;

/** Whether this page can encode in strips (a deflate stream); else the canvas's own encoder. */
export const canEncodeInStrips = (): boolean => typeof CompressionStream !== "undefined";

/**
 * The canvas's pixels as an RGBA PNG, 8 bits a channel. `turn` is awaited after each strip; it
 * pauses when the page's thread has worked long enough.
 */
export async function encodePng(
  ctx: Ctx2D,
  width: number,
  height: number,
  turn: () => Promise<void>,
): Promise<Blob> {
  const stream = new CompressionStream("deflate");
  const writer = stream.writable.getWriter();
  const compressed = new Response(stream.readable).arrayBuffer();
  const rowBytes = width * 4;
  const rows = Math.max(1, Math.floor(STRIP_BYTES / rowBytes));
  // The row above, unfiltered; each strip's read is a buffer of its own, so its last row stays.
  let above: Uint8Array | Uint8ClampedArray = new Uint8Array(rowBytes);
  for (let y = 0; y < height; y += rows) {
    const h = Math.min(rows, height - y);
    const px = ctx.getImageData(0, y, width, h).data;
    const out = new Uint8Array(h * (rowBytes + 1));
    for (let r = 0; r < h; r++) {
      const at = r * (rowBytes + 1);
      const from = r * rowBytes;
      out[at] = FILTER_UP;
      for (let i = 0; i < rowBytes; i++) out[at + 1 + i] = (px[from + i]! - above[i]!) & 0xff;
      above = px.subarray(from, from + rowBytes);
    }
    await writer.write(out);
    await turn();
  }
  await writer.close();
  const data = new Uint8Array(await compressed);
  let crc = crc32(typeBytes("IDAT"));
  for (let i = 0; i < data.length; i += CRC_SLICE) {
    crc = crc32(data.subarray(i, i + CRC_SLICE), crc);
    await turn();
  }
  const header = new Uint8Array(13);
  header.set(word(width), 0);
  header.set(word(height), 4);
  // 8 bits a channel, colour type 6 (RGBA), deflate, filter method 0, no interlace.
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [
    new Uint8Array(SIGNATURE),
    ...chunk("IHDR", header),
    ...chunk("IDAT", data, crc),
    ...chunk("IEND", new Uint8Array(0)),
  ];
  return new Blob(parts as BlobPart[], { type: "image/png" });
}
