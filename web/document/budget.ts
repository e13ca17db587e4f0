// The page's one budget of work per turn of its thread.

/**
 * Work per turn before frames and input get in: half a 60 Hz frame, leaving the other half for
 * the frame itself (the background, the composite and the live ink).
 */
export const TURN_BUDGET_MS = 8;
