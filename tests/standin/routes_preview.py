"""Stand-in routes for sandboxed HTML previews.

POST /api/v1/html-sandbox keeps the page's HTML and answers the path of its
sandbox document; GET /sandbox/html/{id} serves that document with a policy
that sandboxes it (scripts only, no origin of its own, also when opened
directly) and blocks every network request, plus a small script that reports the
content height and asks the host for external links through window messages.
"""

import secrets
import threading

_lock = threading.Lock()

POLICY = (
    "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data: blob:; font-src data:; media-src data: blob:; base-uri 'none'; form-action 'none'"
)

REPORTER = """<script>
(() => {
  const post = (message) => parent.postMessage(message, "*");
  const report = () => post({ type: "tessoric.html-height", height: document.documentElement.scrollHeight });
  addEventListener("load", report);
  new ResizeObserver(report).observe(document.documentElement);
  document.addEventListener("click", (event) => {
    const link = event.target.closest && event.target.closest("a[href]");
    if (!link) return;
    event.preventDefault();
    post({ type: "tessoric.html-link", href: link.href });
  }, true);
})();
</script>"""


def _documents(req):
    return req.area_state("html_sandbox", dict)


def publish(req):
    try:
        body = req.json()
    except ValueError:
        body = None
    if not isinstance(body, dict) or not isinstance(body.get("html"), str):
        return req.error(400, "invalid_request", "请求内容不完整。")
    if req.faults.get("sandbox_publish_fails"):
        return req.error(503, "sandbox_unavailable", "沙箱暂不可用。")
    render_id = secrets.token_hex(8)
    with _lock:
        _documents(req)[render_id] = {"html": body["html"], "title": str(body.get("title") or "")}
    return 200, {"url": f"/sandbox/html/{render_id}", "render_id": render_id}


def document(req):
    render_id = req.match.group(1)
    with _lock:
        stored = _documents(req).get(render_id)
    if stored is None:
        return 404, b"", {"Content-Type": "text/plain; charset=utf-8"}
    text = stored["html"]
    lower = text.lower()
    at = lower.rfind("</body>")
    page = text[:at] + REPORTER + text[at:] if at >= 0 else text + REPORTER
    headers = {"Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": POLICY}
    return 200, page.encode("utf-8"), headers


def register(router):
    router.add("POST", r"/api/v1/html-sandbox", publish)
    router.add("GET", r"/sandbox/html/([A-Za-z0-9_-]+)", document)
