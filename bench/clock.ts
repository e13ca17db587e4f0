/** Smallest step of performance.now() seen, in ms: the grain of every figure timed with it. */
export function clockStep(): number {
  let step = Infinity;
  let last = performance.now();
  for (let i = 0; i < 200_000 && step > 0.001; i++) {
    const t = performance.now();
    if (t > last) {
      step = Math.min(step, t - last);
      last = t;
    }
  }
  return step;
}
