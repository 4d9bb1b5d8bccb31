// Size of the JavaScript the pages load, before compression: run after `npm run build`.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const assets = join(import.meta.dirname, '..', 'dist', 'assets');
let bytes = 0;
try {
  for (const name of readdirSync(assets)) {
    if (name.endsWith('.js')) bytes += statSync(join(assets, name)).size;
  }
} catch {
  console.error('dist/assets not found: run `npm run build` first');
  process.exit(1);
}
console.log(`bench bundle_js_kb ${(bytes / 1024).toFixed(1)} KB`);
