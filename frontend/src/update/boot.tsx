import { render } from 'preact';
import { bootPage } from '../shared/fatal';
import '../shared/ui/base.css';
import './update.css';
import { UpdateController } from './controller';
import { UpdateApp } from './UpdateApp';

bootPage({
  rootId: 'update',
  pageFile: 'update.html',
  mount: (root) => render(<UpdateApp ctl={new UpdateController()} />, root),
  mountedLog: 'boot: update window mounted',
  mountFailedLog: 'boot: update window mount failed',
  mountFailedMessage: 'The update window could not be mounted.',
});
