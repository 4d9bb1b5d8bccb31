// The shell serves the pages under "script-src 'self'": any inline script or
// inline event handler in the built HTML would be blocked at run time.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dist = join(import.meta.dirname, '..', 'dist');
const problems = [];
for (const name of readdirSync(dist).filter((f) => f.endsWith('.html'))) {
  const html = readFileSync(join(dist, name), 'utf8');
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\ssrc=/.test(m[1]) || m[2].trim() !== '') problems.push(`${name}: inline <script>`);
  }
  if (/\son[a-z]+\s*=/i.test(html)) problems.push(`${name}: inline event handler`);
  if (/https?:\/\//i.test(html.replace(/<!--[\s\S]*?-->/g, ''))) problems.push(`${name}: external address`);
}
if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
