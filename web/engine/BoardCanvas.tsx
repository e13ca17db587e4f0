// The board: one canvas over the whole window, the zoom chip and the angle tool's hint.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
} from "react";
import "./BoardCanvas.css";
import { BoardController, type BoardProps } from "./input/controller";
import { toolFor } from "./input/tools";
import { defaultView, showsZoomChip, zoomChipText } from "./base/view";

export type { BoardProps } from "./input/controller";

const armHintText = "Now drag the second arm — from anywhere";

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

  // On the canvas and on what a gesture shows beneath it where the moved canvas leaves the view
  // bare: a press there, outside the moved canvas, is the board's all the same.
  const input = {
    style: { cursor: toolFor(tool).cursor },
    onPointerDown: (e: PointerEvent) => controller.handlePointerDown(e.nativeEvent),
    onPointerMove: (e: PointerEvent) => controller.handlePointerMove(e.nativeEvent),
    onPointerUp: (e: PointerEvent) => controller.handlePointerUp(e.nativeEvent),
    onPointerCancel: (e: PointerEvent) => controller.handlePointerCancel(e.nativeEvent),
    onContextMenu: (e: MouseEvent) => e.preventDefault(),
  };

  return (
    <>
      <div ref={underRef} className="board-under" {...input} />
      <canvas ref={canvasRef} className="board" {...input} />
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
