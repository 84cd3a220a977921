// Message texts for the rendering check and the transcript bench.

const pyLines = (n: number) =>
  Array.from({ length: n }, (_, i) => (i === 0 ? "def train(epochs: int = 3):" : `    loss_${i} = step(${i}) * 0.5  # 第 ${i} 步`)).join("\n");

export const RICH_MESSAGE = `## 实验小结

第三轮训练在 task-turn-a1b2c3 中完成，状态：in_progress。损失按 $L(\\theta) = \\frac{1}{N}\\sum_i \\ell(f_\\theta(x_i), y_i)$ 计算，另见对话 ts-c-0a1b2c3d4e5f 与审批 approval-7f3e21。

\\[
\\nabla_\\theta L = \\mathbb{E}_{x \\sim \\mathcal{D}}\\left[ \\frac{\\partial \\ell}{\\partial \\theta} \\right]
\\]

\`\`\`python
import torch

def train(model, loader, epochs=3):
    """按轮训练并返回最后的损失。"""
    for epoch in range(epochs):
        for x, y in loader:
            loss = torch.nn.functional.mse_loss(model(x), y)
            loss.backward()
    return float(loss)
\`\`\`

| epoch | loss | accuracy |
|---|---|---|
| 1 | 0.92 | 61% |
| 2 | 0.55 | 74% |
| 3 | 0.31 | 83% |
| 4 | 0.24 | 88% |

\`\`\`mermaid
graph LR
  A[读取数据] --> B{检查格式}
  B -->|通过| C[训练模型]
  B -->|失败| D[报告问题]
  C --> E[评估]
\`\`\`

\`\`\`svg
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 240 60"><script>alert(1)</script><rect x="4" y="4" width="232" height="52" rx="10" fill="#6e56cf" onclick="alert(2)"/><circle cx="34" cy="30" r="14" fill="#fff"/><text x="60" y="36" font-size="18" fill="#fff">SVG 预览</text></svg>
\`\`\`

结果文件见 [报告](reports/summary.md#L12) 与 [外部说明](https://example.com/docs)。
`;

export const EDGE_MESSAGE = `远程图片不会加载：![远程示意图](https://images.example.com/remote.png)

危险链接只剩文字：[点我](javascript:alert(1))

\`\`\`python
${pyLines(41)}
\`\`\`

\`\`\`python
${pyLines(40)}
\`\`\`
`;

export const SANDBOX_HTML = `<!doctype html>
<html><head><meta charset="utf-8"><style>body{font-family:sans-serif;margin:0;padding:16px} .bar{height:460px;background:linear-gradient(#6e56cf,#0e7490)}</style></head>
<body><h1>交互报告</h1><div class="bar"></div><p><a href="https://example.com/paper">论文链接</a></p></body></html>`;

// The bench's transcript: 500 messages with the heavy cases spread through it.

const paragraph = (i: number) =>
  `第 ${i} 条消息讨论数据处理的一个细节，涉及 task-turn-${(1000 + (i % 40)).toString(36)}x 与对话 ts-c-${String(i % 25).padStart(12, "0")}。`;

function codeOf(chars: number): string {
  const line = "    value = compute(alpha, beta) + offset  # 计算\n";
  return `def big():\n${line.repeat(Math.ceil(chars / line.length))}`.slice(0, chars);
}

function tableOf(rows: number): string {
  const body = Array.from({ length: rows }, (_, i) => `| ${i + 1} | ${(1 / (i + 1)).toFixed(4)} | ${(50 + i * 0.7).toFixed(1)}% |`).join("\n");
  return `| step | loss | acc |\n|---|---|---|\n${body}`;
}

const MATH = `公式 $a^2 + b^2 = c^2$，$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$，以及

$$
\\int_{-\\infty}^{\\infty} e^{-x^2} dx = \\sqrt{\\pi}, \\quad \\mathbf{A}\\mathbf{x} = \\lambda \\mathbf{x}
$$

还有 \\(\\det(A - \\lambda I) = 0\\) 与 $\\lim_{h \\to 0} \\frac{f(x+h)-f(x)}{h}$。`;

const DIAGRAM = (i: number) => `\`\`\`mermaid
graph TD
  A${i}[开始 ${i}] --> B${i}[处理]
  B${i} --> C${i}{判断}
  C${i} -->|是| D${i}[完成]
  C${i} -->|否| B${i}
\`\`\``;

export interface BenchMessage {
  id: string;
  role: "user" | "coordinator";
  text: string;
}

export function benchMessages(): BenchMessage[] {
  const out: BenchMessage[] = [];
  for (let i = 0; i < 500; i++) {
    let extra = "";
    if (i === 101 || i === 301) extra = `\`\`\`python\n${codeOf(60_000)}\n\`\`\``;
    else if (i % 50 === 7) extra = MATH;
    else if (i % 25 === 11) extra = DIAGRAM(i);
    else if (i % 50 === 19) extra = tableOf(60);
    // The heavy cases are agents' messages, which go through the Markdown view.
    const role = extra || i % 2 === 1 ? "coordinator" : "user";
    out.push({ id: `m${i}`, role, text: extra ? `${paragraph(i)}\n\n${extra}` : paragraph(i) });
  }
  return out;
}

export function streamingText(size: number): string {
  const parts: string[] = [];
  let total = 0;
  for (let i = 0; total < size; i++) {
    const p = `${paragraph(i)} ${"进展说明".repeat(20)}`;
    parts.push(p);
    total += p.length + 2;
  }
  return parts.join("\n\n");
}

// Ordinary input that libraries like to answer with inline styles or event
// attributes: a KaTeX error, Mermaid labels with markup and handlers, an
// architecture diagram and icon shapes.
export const ORDINARY_MESSAGE = `一个写错的公式 $x^$ 与 $\\frac{1}{$，加框的 $\\fcolorbox{red}{white}{z}$，以及正常的 $y_1$。

\`\`\`mermaid
graph LR
  A["<b onmouseover=alert(1)>粗体</b>"] -->|<u onclick=go>边</u>| B["<a href='javascript:alert(3)' onclick='alert(4)'>链接</a>"]
  B --> C[<i style='color:red'>斜体</i>]
\`\`\`

\`\`\`mermaid
architecture-beta
  group api(cloud)[API]
  service db(database)[Database] in api
  service disk1(disk)[Storage] in api
  service server(server)[Server] in api
  db:L -- R:server
  disk1:T -- B:server
\`\`\`

\`\`\`mermaid
flowchart TD
  A@{ icon: "fa:user", form: "square", label: "用户", pos: "t", h: 60 }
  B@{ shape: rounded, label: "处理" }
  A --> B
\`\`\`
`;
