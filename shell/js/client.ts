// The page's typed end of the contract: names, arguments and answers drawn from the one table
// (config/contract.json, copied into ./contract.ts), so a call the table does not allow fails
// to compile. Every script of the page that reaches the injected bridge goes through here.
import type { Bridge } from "./bridge";
import * as contract from "./contract";

type Table = typeof contract;
type Declared = Table["types"];

/** A type text of the table ("string | null", "UpdateInfo") as the type it names. */
type Named<S> = S extends `${infer A} | ${infer B}`
  ? Named<A> | Named<B>
  : S extends "string"
    ? string
    : S extends "boolean"
      ? boolean
      : S extends "null"
        ? null
        : S extends "never"
          ? never
          : S extends keyof Declared
            ? { -readonly [K in keyof Declared[S]]: Named<Declared[S][K]> }
            : unknown;

export type UpdateInfo = Named<"UpdateInfo">;

export type CommandName = keyof Table["commands"];
export type CommandArgs<N extends CommandName> = {
  -readonly [K in keyof Table["commands"][N]["args"]]: Named<Table["commands"][N]["args"][K]>;
};
export type CommandAnswer<N extends CommandName> = Named<Table["commands"][N]["answer"]>;

/** The arguments as a call passes them: left out (or empty) where the command takes none. */
export type ArgsParam<N extends CommandName> = keyof CommandArgs<N> extends never
  ? [args?: Record<string, never>]
  : [args: CommandArgs<N>];

/** The arguments of a command whose text argument `T` is handed over in parts. */
export type TextArgs<N extends CommandName, T extends keyof CommandArgs<N>> = Omit<
  CommandArgs<N>,
  T
>;

/** The injected bridge as the page's scripts see it: only `invoke` is sure to be there. */
export type PageBridge = Pick<Bridge, "invoke"> &
  Partial<Pick<Bridge, "invokeText" | "handedOver" | "windowLabel">> & {
    closeFlush?(): Promise<string | null>;
  };

/** The bridge the host injected before any page script ran, or undefined (a plain browser). */
export function injectedBridge(): PageBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const found = (window as unknown as Record<string, PageBridge | undefined>)[
    contract.bridge.global
  ];
  return found ?? undefined;
}

/** Calls `name` on `bridge`; rejects with the command's error text. */
export function call<N extends CommandName>(
  bridge: PageBridge,
  name: N,
  ...args: ArgsParam<N>
): Promise<CommandAnswer<N>> {
  return bridge.invoke(name, args[0] ?? {}) as Promise<CommandAnswer<N>>;
}

/**
 * Calls `name` with its argument `textKey` set to `parts` joined, handed over in parts where the
 * bridge can (it empties `parts` as it goes), else joined.
 */
export function callWithText<N extends CommandName, T extends keyof CommandArgs<N> & string>(
  bridge: PageBridge,
  name: N,
  args: TextArgs<N, T>,
  textKey: T,
  parts: string[],
): Promise<CommandAnswer<N>> {
  const answer = bridge.invokeText
    ? bridge.invokeText(name, args, textKey, parts)
    : bridge.invoke(name, { ...args, [textKey]: parts.join("") });
  return answer as Promise<CommandAnswer<N>>;
}

/** The fixed error texts both ends share. */
export const errorTexts = contract.errors;
