// ESLint for the page's script, the script bridge and the page tests, run by scripts/test.sh.
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import js from '@eslint/js';
import globals from 'globals';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const read = (file) => readFileSync(path.join(ROOT, file), 'utf8');

// What a test's page.evaluate callback may name besides the browser's own: the page script's
// top-level names, the document's element ids, which the browser makes globals, and the bridge's
// object.
const pageNames = Object.fromEntries([
  ...read('ui/app.js').matchAll(/^(?:async )?(?:function|const|let) ([\w$]+)/gm),
  ...read('ui/index.html').matchAll(/\bid="([\w-]+)"/g),
  ...read('src/shell/bridge.js').matchAll(/defineProperty\(window, '(\w+)'/g),
].map(([, name]) => [name, 'readonly']));

export default [
  js.configs.recommended,
  {
    files: ['ui/*.js', 'src/shell/bridge.js'],
    languageOptions: {sourceType: 'script', globals: globals.browser},
  },
  {
    // The page script is loaded whole; the page tests reach its functions as globals.
    files: ['ui/*.js'],
    rules: {'no-unused-vars': ['error', {vars: 'local'}]},
  },
  {
    files: ['tests/page/*.mjs'],
    languageOptions: {sourceType: 'module', globals: {...globals.node, ...globals.browser, ...pageNames}},
  },
];
