import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { bootPage, FATAL_FOOTER, FATAL_HEADING, FATAL_ID, showBootFatal, WATCHDOG_HINT } from './fatal';

let fake: FakeBridge;

beforeEach(() => {
  document.body.innerHTML = '';
  fake = installFakeBridge();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const overlay = () => document.getElementById(FATAL_ID);
const flush = () => vi.advanceTimersByTimeAsync(0);

describe('boot-fatal overlay', () => {
  it('shows the heading, message, detail and footer as text, once', () => {
    showBootFatal('First <b>failure</b>', 'detail <img src=x>');
    showBootFatal('Second failure');
    const el = overlay()!;
    expect(document.querySelectorAll(`#${FATAL_ID}`)).toHaveLength(1);
    expect(el.textContent).toBe(`${FATAL_HEADING}First <b>failure</b>detail <img src=x>${FATAL_FOOTER}`);
    expect(el.querySelector('img, b')).toBeNull();
  });
});

describe('bootPage', () => {
  const base = {
    rootId: 'app',
    pageFile: 'index.html',
    mountedLog: 'boot: ui mounted',
    mountFailedLog: 'boot: mount failed',
    mountFailedMessage: 'The interface could not be mounted.',
  };

  it('reports a page without its mount element', async () => {
    bootPage({ ...base, mount: () => undefined });
    await flush();
    expect(fake.logs()).toEqual(['error boot: missing #app root in index.html']);
    expect(overlay()!.textContent).toContain('The page shipped without its mount point.');
    expect(overlay()!.textContent).toContain('index.html has no element with id "app".');
  });

  it('reports a mount that throws', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    bootPage({
      ...base,
      mount: () => {
        throw new Error('boom');
      },
    });
    await flush();
    expect(fake.logs()[0]).toMatch(/^error boot: mount failed: boom\n/);
    expect(overlay()!.textContent).toContain('The interface could not be mounted.');
  });

  it('raises the watchdog when nothing rendered after 4 s, and not before', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    bootPage({ ...base, mount: () => undefined, watchdogMs: 4000 });
    await vi.advanceTimersByTimeAsync(3999);
    expect(overlay()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.logs()).toEqual(['info boot: ui mounted', 'error boot.watchdog: root #app still empty after 4000ms']);
    expect(overlay()!.textContent).toContain(`root #app still empty after 4000ms\n\n${WATCHDOG_HINT}`);
  });

  it('keeps quiet when the page rendered', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    bootPage({ ...base, mount: (root) => root.append('ok'), watchdogMs: 4000 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(overlay()).toBeNull();
  });

  it('turns an unhandled rejection into a logged report', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    bootPage({ ...base, mount: (root) => root.append('ok') });
    const ev = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(ev, 'reason', { value: 'HTTP 500' });
    window.dispatchEvent(ev);
    await flush();
    expect(fake.logs()).toContain('error unhandledrejection: HTTP 500');
    expect(overlay()!.textContent).toContain('A background request failed and was never handled.');
  });
});
