// The setup screen App shows in place of the board while no board is linked and the setup was
// not skipped. While there is none, App shows the board as after "Skip for now".
import type { ComponentType } from "react";
import type { BoardLink } from "../document/model";

export interface SetupProps {
  onDone(link: BoardLink): void;
  onSkip(): void;
}

export const SetupScreen: ComponentType<SetupProps> | null = null;
