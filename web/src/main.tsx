import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";

function App() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-50 text-slate-900">
      <div className="rounded-xl border border-slate-200 bg-white p-8 shadow-sm">
        <h1 className="text-lg font-semibold">Tessoric</h1>
        <p className="mt-2 text-sm text-slate-600">正在连接本地服务…</p>
        <button className="mt-4 rounded-md bg-slate-900 px-3 py-1.5 text-sm text-white" type="button">
          重试
        </button>
      </div>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
