// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { settingsFixture } from '../../test/fakeBridge';
import { isConfigured, SessionStore } from './session';

describe('session', () => {
  it.each([
    [settingsFixture(), true, true],
    [settingsFixture(), false, false],
    [settingsFixture({ workspace_id: '' }), true, false],
    [settingsFixture({ workspace_id: null }), true, false],
    [null, true, false],
  ])('is configured with a workspace and a token (%#)', (settings, hasToken, configured) => {
    expect(isConfigured({ settings, hasToken })).toBe(configured);
  });

  it('is usable only once ready and configured', () => {
    const session = new SessionStore();
    session.setSettings(settingsFixture());
    session.setHasToken(true);
    expect(session.usable()).toBe(false);
    session.markReady();
    expect(session.usable()).toBe(true);
  });

  it('writes the saved assignment into its settings copy, empty fields as none', () => {
    const session = new SessionStore();
    session.assignmentSaved({ projectId: 'p1', taskId: '', description: '', billable: true }); // nothing to update yet
    expect(session.get().settings).toBeNull();
    session.setSettings(settingsFixture({ default_task_id: 't9', default_description: 'old' }));
    session.assignmentSaved({ projectId: 'p1', taskId: '', description: '', billable: true });
    expect(session.get().settings).toMatchObject({
      default_project_id: 'p1',
      default_task_id: null,
      default_description: null,
      default_billable: true,
    });
  });
});
