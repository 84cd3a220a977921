// The chart drawn from a table: bars or lines in a fixed box, the axis with
// round steps, category labels and a legend.

import {
  CHART_BOX,
  SERIES_COLOURS,
  barGeometry,
  categoryLabels,
  chartAxis,
  tickLabel,
  type ChartKind,
  type ChartSpec,
} from "./tableData";

const colour = (i: number) => {
  const [variable, fallback] = SERIES_COLOURS[i % SERIES_COLOURS.length];
  return `var(${variable}, ${fallback})`;
};

export function TableChart({ spec, kind, onKind }: { spec: ChartSpec; kind: ChartKind; onKind: (k: ChartKind) => void }) {
  const { left, right, top, bottom, width, height } = CHART_BOX;
  const values = spec.series.flatMap((s) => s.values.filter((v): v is number => v !== null));
  const axis = chartAxis(values.length ? values : [0]);
  const y = (v: number) => bottom - ((v - axis.min) / (axis.max - axis.min)) * (bottom - top);
  const n = spec.categories.length;
  const band = (right - left) / n;
  const cx = (i: number) => left + band * (i + 0.5);
  const labels = categoryLabels(spec.categories);
  const bars = barGeometry(band, spec.series.length);
  const zero = y(Math.max(axis.min, Math.min(0, axis.max)));
  const tip = (i: number, s: ChartSpec["series"][number]) => `${spec.categories[i]} · ${s.name}: ${s.texts[i]}`;
  return (
    <figure className="table-chart">
      <figcaption className="chart-head">
        <span>
          {spec.categoryHeader} · {spec.series.length} 组指标
        </span>
        <span role="group" aria-label="图表类型" className="chart-kinds">
          <button type="button" aria-pressed={kind === "bar"} onClick={() => onKind("bar")}>
            柱状图
          </button>
          <button type="button" aria-pressed={kind === "line"} onClick={() => onKind("line")}>
            折线图
          </button>
        </span>
      </figcaption>
      <svg viewBox={`0 0 ${width} ${height}`} role="img" aria-label={`${spec.categoryHeader} 图表`} className="chart-svg">
        {axis.ticks.map((t) => (
          <g key={t}>
            <line x1={left} x2={right} y1={y(t)} y2={y(t)} className="chart-grid" />
            <text x={left - 6} y={y(t)} className="chart-tick" textAnchor="end" dominantBaseline="middle">
              {tickLabel(t, spec.percent)}
            </text>
          </g>
        ))}
        {labels.map((label, i) =>
          label === null ? null : (
            <text key={i} x={cx(i)} y={bottom + 16} className="chart-tick" textAnchor="middle">
              {label}
            </text>
          ),
        )}
        {spec.series.map((s, si) => {
          const fill = { fill: colour(si), stroke: colour(si) };
          if (kind === "bar") {
            return (
              <g key={s.name + si} style={{ fill: colour(si) }}>
                {s.values.map((v, i) => {
                  if (v === null) return null;
                  const x = cx(i) - bars.group / 2 + si * (bars.width + bars.gap);
                  const h = Math.max(1.5, Math.abs(y(v) - zero));
                  return (
                    <rect key={i} x={x} y={v >= 0 ? zero - h : zero} width={bars.width} height={h} rx={bars.radius} opacity={0.88}>
                      <title>{tip(i, s)}</title>
                    </rect>
                  );
                })}
              </g>
            );
          }
          const segments: string[] = [];
          let current = "";
          s.values.forEach((v, i) => {
            if (v === null) {
              if (current) segments.push(current);
              current = "";
              return;
            }
            current += `${current ? "L" : "M"}${cx(i).toFixed(1)} ${y(v).toFixed(1)}`;
          });
          if (current) segments.push(current);
          return (
            <g key={s.name + si}>
              {segments.map((d, k) => (
                <path key={k} d={d} fill="none" strokeWidth={2} style={{ stroke: colour(si) }} />
              ))}
              {s.values.map((v, i) =>
                v === null ? null : (
                  <circle key={i} cx={cx(i)} cy={y(v)} r={3.5} style={fill}>
                    <title>{tip(i, s)}</title>
                  </circle>
                ),
              )}
            </g>
          );
        })}
      </svg>
      <ul className="chart-legend" aria-label="图表图例">
        {spec.series.map((s, si) => (
          <li key={s.name + si}>
            <span aria-hidden="true" className="chart-swatch" style={{ background: colour(si) }} />
            {s.name}
          </li>
        ))}
      </ul>
    </figure>
  );
}
