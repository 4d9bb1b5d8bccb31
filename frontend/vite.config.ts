import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    // The shell serves the pages under "script-src 'self'": the preload
    // polyfill would be injected as an inline script.
    modulePreload: { polyfill: false },
    target: 'es2020',
    rollupOptions: {
      input: {
        index: resolve(root, 'index.html'),
        update: resolve(root, 'update.html'),
      },
      output: {
        // One chunk for what both pages load: the framework and the shared module.
        manualChunks: (id) => (id.includes('node_modules') || id.includes('/src/shared/') ? 'shared' : undefined),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
