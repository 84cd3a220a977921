"""Stand-in switches for the page's exit flow.

Adds the retry of a shutdown (POST /api/v1/service/shutdown/<command>/retry)
and wraps the built-in shutdown, finish and status routes. Each switch is a
fault key, from the fault file or set while running through
PUT /api/v1/_standin/faults:

  exit_restarted: true       the service has restarted on the same address:
                             it reports a new service_id from now on, and a
                             shutdown naming the old one is answered with the
                             new service's status while nothing stops
  exit_service_stopping: true  another exit is already under way: the next
                             shutdown starts the stand-in's own and is
                             refused with service_stopping (once)
  exit_record_failed: true   the shutdown record reports that the lifecycle
                             record of each project could not be saved
  exit_unauthorized: N       the next N shutdown, retry or finish requests
                             answer 401 before doing anything
  exit_drop_after: {"shutdown"|"retry"|"finish": N}
                             carry out the next N such requests, then drop
                             the connection without a reply
"""

import secrets

SHUTDOWN_PATH = r"/api/v1/service/shutdown"
FINISH_PATH = r"/api/v1/service/shutdown/([^/]*)/finish"
RETRY_PATH = r"/api/v1/service/shutdown/([^/]*)/retry"
STATUS_PATH = r"/api/v1/service"


def _take(service, key, name=None):
    """Uses up one count of a counted switch; answers whether it applied."""
    with service.lock:
        value = service.faults.get(key)
        if name is not None:
            if not isinstance(value, dict) or not value.get(name):
                return False
            value[name] = int(value[name]) - 1
            return True
        if not value:
            return False
        service.faults[key] = value - 1 if isinstance(value, int) and not isinstance(value, bool) else False
        return True


def _restart_if_switched(service):
    with service.lock:
        if service.faults.get("exit_restarted") and not service.state.get("exit_restarted"):
            service.state["exit_restarted"] = service.service_id
            service.service_id = secrets.token_hex(16)


def register(router, service):
    original_status = service.status_record

    def status_record():
        _restart_if_switched(service)
        record = original_status()
        shutdown = record.get("shutdown")
        if service.faults.get("exit_record_failed") and isinstance(shutdown, dict):
            shutdown = dict(shutdown)
            shutdown["projects"] = [
                dict(p, error_code="lifecycle_record_failed") if isinstance(p, dict) else p
                for p in shutdown.get("projects", [])
            ]
            record["shutdown"] = shutdown
        return record

    service.status_record = status_record

    handlers = {}
    for index, (method, pattern, handler) in enumerate(router.routes):
        handlers[(method, pattern.pattern)] = (index, handler)

    def wrap(method, path, name, before=None):
        index, handler = handlers[(method, path)]

        def wrapped(req):
            if _take(service, "exit_unauthorized"):
                return req.error(401, "authentication_required", "启动密钥已失效。")
            if before is not None:
                early = before(req)
                if early is not None:
                    return early
            result = handler(req)
            if _take(service, "exit_drop_after", name):
                return req.drop_connection()
            return result

        router.routes[index] = (method, router.routes[index][1], wrapped)

    def before_shutdown(req):
        _restart_if_switched(service)
        old = service.state.get("exit_restarted")
        body = req.json() if req.body else None
        if old and isinstance(body, dict) and body.get("service_id") == old:
            return 200, service.status_record()
        if _take(service, "exit_service_stopping"):
            with service.lock:
                running = service.phase == "running" and service.shutdown is None
            if running:
                service.begin_shutdown("shutdown-elsewhere", [service.project_id])
            return req.error(409, "service_stopping", "另一项关闭流程已在进行中。")
        return None

    wrap("POST", SHUTDOWN_PATH, "shutdown", before_shutdown)
    wrap("POST", FINISH_PATH, "finish")

    def retry(req):
        command_id = req.match.group(1)
        body = req.json() if req.body else None
        if not isinstance(body, dict) or body.get("service_id") != service.service_id:
            return req.error(400, "invalid_request", "重试请求格式不正确。")
        with service.lock:
            shutdown = service.shutdown
            if not shutdown or shutdown.get("command_id") != command_id:
                return req.error(404, "unknown_command", "没有这项退出请求。")
            phase = service.phase
        if phase == "needs_attention":
            service.set_phase("stopping")
            service.settle_shutdown()
        return 200, service.shutdown_reply()

    router.add("POST", RETRY_PATH, retry)
    handlers[("POST", RETRY_PATH)] = (len(router.routes) - 1, retry)
    wrap("POST", RETRY_PATH, "retry")
