// Draws the product's 512 x 512 window icon once, at build time, as raw RGBA
// bytes (8 bits a channel, rows top to bottom) that the program embeds: a
// rounded tile in the brand's ink with a lighter ring.
//
//   node tools/gen_window_icon.mjs <output file>
import { writeFileSync } from "node:fs";

const [, , output] = process.argv;
if (!output) {
  console.error("usage: gen_window_icon.mjs <output file>");
  process.exit(2);
}

const size = 512;
const centre = 255.5;
const pixels = Buffer.alloc(size * size * 4);
for (let y = 0; y < size; y++) {
  for (let x = 0; x < size; x++) {
    const dx = Math.max(0, Math.abs(x - centre) - 160);
    const dy = Math.max(0, Math.abs(y - centre) - 160);
    if (dx * dx + dy * dy > 80 * 80) continue;
    const r = Math.hypot(x - centre, y - centre);
    const ring = r > 110 && r < 150;
    const at = (y * size + x) * 4;
    pixels[at] = ring ? 0xe8 : 0x1b;
    pixels[at + 1] = ring ? 0xec : 0x22;
    pixels[at + 2] = ring ? 0xf4 : 0x33;
    pixels[at + 3] = 0xff;
  }
}
writeFileSync(output, pixels);
