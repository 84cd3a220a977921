// An SVG shown as an image after sanitising: never inline in the page.

import { useEffect, useState } from "react";
import { createObjectUrl, revokeObjectUrl } from "./objectUrls";

type Prepared =
  | { state: "preparing" }
  | { state: "ready"; url: string; width: number | null; height: number | null }
  | { state: "failed"; message: string };

const loadSanitiser = () => import("./svgSanitize");

function failureText(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : "";
  return /[\u4e00-\u9fff]/.test(text) ? text : fallback;
}

export function SvgPreview({ source, label = "SVG 预览" }: { source: string; label?: string }) {
  const [prepared, setPrepared] = useState<Prepared>({ state: "preparing" });
  const [natural, setNatural] = useState(false);
  useEffect(() => {
    let url: string | null = null;
    let live = true;
    setPrepared({ state: "preparing" });
    loadSanitiser()
      .then(({ sanitiseSvg }) => {
        if (!live) return;
        const clean = sanitiseSvg(source);
        url = createObjectUrl(new Blob([clean.text], { type: "image/svg+xml" }));
        setPrepared({ state: "ready", url, width: clean.width, height: clean.height });
      })
      .catch(async (error) => {
        if (!live) return;
        const { SVG_PREVIEW_FAILED } = await loadSanitiser().catch(() => ({ SVG_PREVIEW_FAILED: "SVG 预览失败，请切到源码查看。" }));
        setPrepared({ state: "failed", message: failureText(error, SVG_PREVIEW_FAILED) });
      });
    return () => {
      live = false;
      revokeObjectUrl(url);
    };
  }, [source]);

  if (prepared.state === "preparing") return <div className="svg-status" role="status">正在准备 SVG…</div>;
  if (prepared.state === "failed") return <div className="svg-status svg-failed" role="alert">{prepared.message}</div>;
  return (
    <div className="svg-preview">
      <div className="svg-sizes" role="group" aria-label="显示尺寸">
        <button type="button" aria-pressed={!natural} onClick={() => setNatural(false)}>
          适应宽度
        </button>
        <button type="button" aria-pressed={natural} onClick={() => setNatural(true)}>
          原尺寸
        </button>
      </div>
      <div className={natural ? "svg-frame svg-natural" : "svg-frame"}>
        <img
          src={prepared.url}
          alt={label}
          width={prepared.width ?? undefined}
          height={prepared.height ?? undefined}
          className={natural ? "svg-image-natural" : "svg-image-fit"}
          draggable={false}
        />
      </div>
    </div>
  );
}
