// The board: one canvas over the whole window, the zoom chip and the angle tool's hint.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import "./BoardCanvas.css";
import { BoardController, type BoardProps } from "./controller";
import { handlerFor } from "./handlers";
import { defaultView, showsZoomChip, zoomChipText } from "./view";

export type { BoardProps } from "./controller";

export const armHintText = "Now drag the second arm — from anywhere";

export function BoardCanvas(props: BoardProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const underRef = useRef<HTMLDivElement>(null);
  const [zoomLevel, setZoomLevel] = useState(defaultView.zoom);
  const [showArmHint, setShowArmHint] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [controller] = useState(
    () => new BoardController(props, { setZoomLevel, setShowArmHint, setSelectedId }),
  );

  // The handlers and the frame read the latest props through the controller.
  useLayoutEffect(() => {
    controller.props = props;
  });

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    return controller.attach(canvas, underRef.current);
  }, [controller]);

  const { page, theme, tool, measure, onCommit } = props;
  useEffect(() => controller.propsChanged(), [controller, page, theme, tool, measure]);
  useEffect(() => controller.resetToolState(), [controller, tool, page.id]);
  useEffect(() => controller.checkSelection(), [controller, selectedId, page]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => controller.handleDeleteKey(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [controller, onCommit]);

  return (
    <>
      <div ref={underRef} className="board-under" />
      <canvas
        ref={canvasRef}
        className="board"
        style={{ cursor: handlerFor(tool).cursor }}
        onPointerDown={(e) => controller.handlePointerDown(e.nativeEvent)}
        onPointerMove={(e) => controller.handlePointerMove(e.nativeEvent)}
        onPointerUp={(e) => controller.handlePointerUp(e.nativeEvent)}
        onPointerCancel={(e) => controller.handlePointerUp(e.nativeEvent)}
        onContextMenu={(e) => e.preventDefault()}
      />
      {showsZoomChip(zoomLevel) && (
        <button
          type="button"
          className="zoom-chip"
          title="Reset zoom"
          onClick={() => controller.setView(defaultView)}
        >
          {zoomChipText(zoomLevel)}
        </button>
      )}
      {showArmHint && <div className="hint-chip">{armHintText}</div>}
    </>
  );
}
