// The setup screen App shows in place of the board while no board is linked and the setup was
// not skipped (web/services/SetupScreen.tsx).
import type { ComponentType } from "react";
import type { BoardLink } from "../document/model";
import { SetupScreen as ClassroomSetup } from "../services/SetupScreen";

export interface SetupProps {
  onDone(link: BoardLink): void;
  onSkip(): void;
}

export const SetupScreen: ComponentType<SetupProps> | null = ClassroomSetup;
