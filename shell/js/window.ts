// Window operations over the shell's bridge; loaded by dynamic import on first use.
type Bridge = { invoke(name: string, args?: Record<string, unknown>): Promise<unknown> };

function bridge(): Bridge {
  const b = (globalThis as unknown as { __INKORA__?: Bridge }).__INKORA__;
  if (!b) throw new Error("no shell bridge");
  return b;
}

export async function isFullscreen(label = "main"): Promise<boolean> {
  return (await bridge().invoke("plugin:window|is_fullscreen", { label })) === true;
}

export async function setFullscreen(value: boolean, label = "main"): Promise<void> {
  await bridge().invoke("plugin:window|set_fullscreen", { label, value });
}
