// The smallest page that ends the way the workbench does: it draws a `main`
// with a `button`, and on the next frame writes the same phases line.
const evaluated = performance.now();
const root = document.getElementById("root");
root.innerHTML = "<main><h1>Tessoric</h1><button>ok</button></main>";
requestAnimationFrame(() => {
  document.documentElement.setAttribute("data-app-ready", "true");
  const at = (t) => (typeof t === "number" && t > 0 ? Math.round((performance.timeOrigin + t) * 10) / 10 : null);
  const navigation = performance.getEntriesByType("navigation")[0];
  const script = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/small.js"));
  const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
  console.info(
    "tessoric:page-phases " +
      JSON.stringify({
        served: at(navigation && navigation.responseEnd),
        bundle: at(script && script.responseEnd),
        evaluated: at(evaluated),
        paint: at(paint && paint.startTime),
        ready: at(performance.now()),
      }),
  );
});
