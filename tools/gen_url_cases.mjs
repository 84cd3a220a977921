// Regenerates tests/unit/records/url_cases.json: what a browser-grade URL parser
// (Node's URL) makes of each input below. The shell's own parser must agree.
//
//   node tools/gen_url_cases.mjs
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const token = "0123456789abcdef".repeat(4);

const inputs = [
  // The addresses a ready file is expected to carry, and their near misses.
  `http://127.0.0.1:8123/#token=${token}`,
  `http://127.0.0.1:8123#token=${token}`,
  `http://127.0.0.1/#token=${token}`,
  `http://127.0.0.1:80/#token=${token}`,
  `http://127.0.0.1:0/#token=${token}`,
  `HTTP://127.0.0.1:8123/#token=${token}`,
  `hTtP://127.0.0.1:8123/`,
  "http://127.1:8123/",
  "http://127.0.1/",
  "http://0x7f.1/",
  "http://0x7F000001/",
  "http://2130706433/",
  "http://0177.0.0.1/",
  "http://127.0.0.1./",
  "http://127.0.0.2/",
  "http://localhost:8123/",
  "http://LOCALHOST/",
  "http://[::1]:8123/",
  "http://[0:0:0:0:0:0:0:1]/",
  "http://[::ffff:127.0.0.1]/",
  "http://[1:0:0:2::3:0]/",
  "http://[2001:DB8::1]/",
  "http://user@127.0.0.1:8123/",
  "http://user:pass@127.0.0.1:8123/",
  "http://:pass@127.0.0.1/",
  "http://@127.0.0.1/",
  "http://a@b@127.0.0.1/",
  "http://127.0.0.1:8123/?",
  "http://127.0.0.1:8123/?a=b",
  "http://127.0.0.1:8123/#",
  "http://127.0.0.1:8123/x",
  "http://127.0.0.1:8123/x/..",
  "http://127.0.0.1:8123/x/../",
  "http://127.0.0.1:8123/./",
  "http://127.0.0.1:8123/%2e/",
  "http://127.0.0.1:8123/x/%2E%2e/",
  "http://127.0.0.1:8123/x/.%2e",
  "http://127.0.0.1:8123/..",
  "http://127.0.0.1:8123//",
  "http://127.0.0.1:8123/a/b/../../c",
  "https://127.0.0.1:443/",
  "https://127.0.0.1:80/",
  "ws://127.0.0.1:80/",
  "ftp://127.0.0.1:21/",
  // Written forms the parser tidies up.
  "  http://127.0.0.1:8123/  ",
  "http://127.0.\n0.1:81\t23/",
  "http:\\\\127.0.0.1\\a\\b",
  "http:127.0.0.1:8123/",
  "http:/127.0.0.1/",
  "http:///127.0.0.1/",
  "http://127.0.0.1:/",
  "http://127.0.0.1:008123/",
  "http://%31%32%37.0.0.1/",
  "http://EXAMPLE.com/Path?Q#F",
  "http://h/a b?c d#e f",
  "http://h/<>\"`{}^|",
  "http://h/?'\"<>`",
  "http://h/#'\"<>`",
  "http://h/\u00e9?\u00e9#\u00e9",
  "http://h/%zz%2",
  "http://h/?a#b#c",
  "http://h/#a?b",
  "http://us er:p@ss@h/",
  // Refusals.
  "",
  "127.0.0.1:8123",
  "/relative",
  "//127.0.0.1/",
  "http://",
  "http:",
  "http://:8123/",
  "http://127.0.0.1:65536/",
  "http://127.0.0.1:99999999999/",
  "http://127.0.0.1:12a/",
  "http://256.0.0.1/",
  "http://1.2.3.4.5/",
  "http://127.0.0.1.2.3/",
  "http://0x100000000/",
  "http://08/",
  "http://1.2.3.09/",
  "http://[::1/",
  "http://[::1%25lo]/",
  "http://[::1\u0000]/",
  "http://[::ffff:1.2.3.4]/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://a<b/",
  "http://a b/",
  "http://a%20b/",
  "http://a^b/",
  "http://user@/",
  "1http://h/",
  // Other schemes.
  "file:///tmp/x/../y",
  "file://localhost/tmp",
  "file:///C:/x/../..",
  "foo:bar",
  "foo:Bar Baz?q#f",
  "foo://User@Host:1/a/../b",
  "foo://h",
  "foo:/a/./b",
  "foo:///x",
  "mailto:someone@example.com",
  "javascript:alert(1)",
];

const cases = inputs.map((input) => {
  try {
    const u = new URL(input);
    return {
      input,
      valid: true,
      href: u.href,
      protocol: u.protocol,
      username: u.username,
      password: u.password,
      hostname: u.hostname,
      port: u.port,
      pathname: u.pathname,
      search: u.search,
      hash: u.hash,
      origin: u.origin,
    };
  } catch {
    return { input, valid: false };
  }
});

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "..", "tests", "unit", "records", "url_cases.json");
writeFileSync(out, JSON.stringify({ generator: "node " + process.version, cases }, null, 1) + "\n");
console.log(`wrote ${cases.length} cases to ${out}`);
