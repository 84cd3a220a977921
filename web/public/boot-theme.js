// First paint: put the user's theme on the document before the stylesheet and
// the interface load. Runs as a classic script; every failure is swallowed so
// it never blocks the first frame.
//
// In the shell it also asks for the bootstrap record at once: the answer
// arrives while the entry script loads, so a service the shell has already
// connected is known before the first render. The entry takes the call from
// __TESSORIC_EARLY_BOOTSTRAP__ and still asks again after it subscribes.
(function () {
  try {
    var ipc = window.__TESSORIC_IPC__;
    if (ipc && typeof ipc.invoke === "function") {
      var early = ipc.invoke("desktop_bootstrap_state", {});
      if (early && typeof early.then === "function") {
        early.then(null, function () {});
        window.__TESSORIC_EARLY_BOOTSTRAP__ = early;
      }
    }
  } catch (e) {
    // The entry asks for the bootstrap itself.
  }
})();
(function () {
  try {
    var root = document.documentElement;
    var appearance = null;
    try {
      appearance = window.localStorage.getItem("tessoric:appearance");
    } catch (e) {
      appearance = null;
    }
    var prefs = {};
    try {
      var parsed = JSON.parse(window.localStorage.getItem("tessoric:preferences:v1") || "null");
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) prefs = parsed;
    } catch (e) {
      prefs = {};
    }
    var systemDark = false;
    try {
      systemDark = !!window.matchMedia("(prefers-color-scheme: dark)").matches;
    } catch (e) {
      systemDark = false;
    }
    var theme = appearance === "light" || appearance === "dark" ? appearance : systemDark ? "dark" : "light";
    var preset = prefs.themePreset;
    if (preset !== "paper" && preset !== "iris" && preset !== "graphite") preset = "slate";
    var light = prefs.surfaceLight;
    if (light !== "off" && light !== "std") light = "soft";
    var density = prefs.density;
    if (density !== "compact" && density !== "cozy") density = "comfortable";
    var reduced = prefs.reduceMotion === true || prefs.reducedMotion === true;

    root.setAttribute("data-theme", theme);
    root.setAttribute("data-theme-preset", preset);
    root.setAttribute("data-light", light);
    root.setAttribute("data-density", density);
    root.setAttribute("data-reduced-motion", reduced ? "true" : "false");

    var meta = document.querySelector('meta[name="theme-color"]');
    if (!meta) {
      meta = document.createElement("meta");
      meta.setAttribute("name", "theme-color");
      document.head.appendChild(meta);
    }
    meta.setAttribute("content", theme === "dark" ? "#0e0e10" : "#fcfcfd");
  } catch (e) {
    // The defaults of the stylesheet apply.
  }
})();
