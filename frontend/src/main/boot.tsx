import { render } from 'preact';
import { bootPage } from '../shared/fatal';
import '../shared/ui/base.css';
import { App } from './App';
import { MainController } from './controller';

export const WATCHDOG_MS = 4_000;

bootPage({
  rootId: 'app',
  pageFile: 'index.html',
  mount: (root) => render(<App ctl={new MainController()} />, root),
  mountedLog: 'boot: ui mounted',
  mountFailedLog: 'boot: mount failed',
  mountFailedMessage: 'The interface could not be mounted.',
  watchdogMs: WATCHDOG_MS,
});
