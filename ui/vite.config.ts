import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The window serves the build from the executable, so it must stay one page, one script
// bundle and one style sheet with relative addresses.
export default defineConfig({
  plugins: [react()],
  base: './',
  // The debug build (TUNEGROVE_WIDGET_LAB=1) carries the widget lab page; the release build drops it.
  define: { __WIDGET_LAB__: JSON.stringify(process.env.TUNEGROVE_WIDGET_LAB === '1') },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        // The style sheet keeps the index- name; fonts keep theirs so the asset table reads plainly.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
  },
});
