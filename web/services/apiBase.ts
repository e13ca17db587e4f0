// The board API origin, fixed when the page is built from the same setting as the host's
// content security policy (INKORA_API_HOST; see build-settings.ts).

declare const __INKORA_API_HOST__: string;

export const apiBase: string = "https://" + __INKORA_API_HOST__;
