import { afterEach, describe, expect, it } from 'vitest';
import { failWith, installFakeBridge, setVisibility, settingsFixture, type FakeBridge, type Handler } from '../test/fakeBridge';
import { byTestId, click, mountInto, press, queryTestId, settle, unmountFrom } from '../test/render';
import { UpdateController } from './controller';
import { clampHeight, HIDDEN_OFFER, installErrorKey, notesFor, offerFromCheck } from './offer';
import { UpdateApp } from './UpdateApp';

const check = (patch: Record<string, unknown> = {}) => ({
  status: 'available',
  currentVersion: '0.1.12',
  newVersion: '0.1.13',
  downloadUrl: 'https://q.example.com/Quorvin.AppImage',
  sha256: 'a'.repeat(64),
  size: 83_886_080,
  releaseNotes: 'General notes',
  releaseNotesByLanguage: { fr: 'Notes en français' },
  reason: null,
  ...patch,
});

describe('offer rules', () => {
  it.each([
    ['an available check', check(), 'available'],
    ['an empty digest', check({ sha256: '' }), 'hidden'],
    ['no download address', check({ downloadUrl: null }), 'hidden'],
    ['a current check', check({ status: 'current' }), 'hidden'],
    ['an error check', { status: 'error', reason: 'network.http' }, 'hidden'],
    ['nothing', null, 'hidden'],
  ])('%s gives the %s phase', (_name, input, phase) => {
    expect(offerFromCheck(input).phase).toBe(phase);
  });

  it('turns a missing notes map into an empty one', () => {
    expect(offerFromCheck(check({ releaseNotesByLanguage: null })).releaseNotesByLanguage).toEqual({});
  });

  it.each([
    ['fr', { fr: '  Notes FR ' }, 'General', 'Notes FR'],
    ['ja', { fr: 'Notes FR' }, 'General', 'General'],
    ['ja', { ja: '   ' }, ' General ', 'General'],
    ['en', {}, '   ', null],
    ['en', {}, null, null],
  ])('in %s with %j and %j shows %j', (lang, byLang, general, shown) => {
    const offer = { ...HIDDEN_OFFER, releaseNotesByLanguage: byLang, releaseNotes: general };
    expect(notesFor(offer, lang)).toBe(shown);
  });

  it.each([
    ['download.digest: expected abc', 'updateErrorDigest'],
    ['install.not_appimage', 'updateErrorPackaged'],
    ['install.not_writable: /opt', 'updateErrorNotWritable'],
    ['download.size', 'updateError'],
    ['network error', 'updateError'],
  ])('%s → %s', (err, key) => {
    expect(installErrorKey(err)).toBe(key);
  });

  it.each([
    [100, 260],
    [412.2, 413],
    [900, 640],
  ])('a content of %s px gives a %s px window', (h, out) => {
    expect(clampHeight(h)).toBe(out);
  });
});

describe('update window', () => {
  let container: HTMLElement | undefined;
  let fake: FakeBridge;

  async function show(overrides: Record<string, Handler> = {}) {
    fake = installFakeBridge(overrides);
    container = await mountInto(<UpdateApp ctl={new UpdateController()} />);
  }
  const text = (id: string) => byTestId(container!, id).textContent;
  const button = (id: string) => byTestId<HTMLButtonElement>(container!, id);

  afterEach(async () => {
    await unmountFrom(container);
    container = undefined;
  });

  it('says it is up to date when nothing is pending, and Close dismisses', async () => {
    await show();
    expect(text('update-none')).toContain('Quorvin is up to date.');
    await click(button('update-close'));
    expect(fake.callsOf('cmd_dismiss_update')).toHaveLength(1);
    expect(fake.size.width).toBe(520);
  });

  it('shows the pending offer in the settings language, with size and notes', async () => {
    await show({ cmd_get_settings: () => settingsFixture({ language: 'fr' }), cmd_pending_update: () => check() });
    expect(text('update-versions')).toBe('0.1.12→0.1.1380.0 Mo');
    expect(text('update-notes')).toBe('Notes en français');
    expect(button('update-install').textContent).toBe('Installer maintenant');
  });

  it('fits the window to its content only once it is shown', async () => {
    setVisibility('hidden');
    try {
      await show({ cmd_pending_update: () => check() });
      fake.emit('update-offer', check());
      await settle();
      expect(fake.size).toEqual({ width: 380, height: 640 }); // untouched while hidden
      expect(document.activeElement).toBe(document.body);
      setVisibility('visible');
      await settle();
      expect(fake.size).toEqual({ width: 520, height: 260 });
      // Shown, its first button has the focus for the keyboard.
      expect(document.activeElement).toBe(button('update-install'));
    } finally {
      setVisibility('visible');
    }
  });

  it('takes an offer sent after loading', async () => {
    await show({ cmd_get_settings: () => settingsFixture({ language: 'ja' }) });
    fake.emit('update-offer', check({ size: 1_572_864 }));
    await settle();
    expect(text('update-size')).toBe('1.5 Mo');
    expect(text('update-notes')).toBe('General notes');
  });

  it('stays in French and logs when the settings cannot be read', async () => {
    await show({ cmd_get_settings: failWith('parsing settings.json'), cmd_pending_update: failWith('gone') });
    expect(text('update-none')).toContain('Quorvin est à jour.');
    expect(fake.logs()).toEqual(
      expect.arrayContaining(['info update.window language: parsing settings.json', 'info update.window pending: gone']),
    );
  });

  it('downloads, then installs the stored package', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ language: 'en' }),
      cmd_pending_update: () => check(),
      cmd_download_update: () => '/data/updates/Quorvin-0.1.13.AppImage',
      cmd_install_update: () => new Promise(() => undefined), // the process ends instead
    });
    await click(button('update-install'));
    expect(fake.callsOf('cmd_download_update')).toEqual([
      { url: 'https://q.example.com/Quorvin.AppImage', sha256: 'a'.repeat(64), size: 83_886_080 },
    ]);
    expect(fake.callsOf('cmd_install_update')).toEqual([{ path: '/data/updates/Quorvin-0.1.13.AppImage' }]);
    expect(text('update-progress')).toContain('Installing…');
    expect(button('update-later').disabled).toBe(true);
    await press('Escape'); // while starting, Escape still dismisses
    expect(fake.callsOf('cmd_dismiss_update')).toHaveLength(1);
  });

  it('ignores Escape during the download', async () => {
    await show({ cmd_pending_update: () => check(), cmd_download_update: () => new Promise(() => undefined) });
    await click(button('update-install'));
    expect(byTestId(container!, 'update-offer').dataset.phase).toBe('downloading');
    await press('Escape');
    expect(fake.callsOf('cmd_dismiss_update')).toHaveLength(0);
  });

  it('explains a digest mismatch and only leaves later and skip', async () => {
    await show({
      cmd_get_settings: () => settingsFixture({ language: 'en' }),
      cmd_pending_update: () => check(),
      cmd_download_update: failWith('download.digest'),
      cmd_skip_update: () => null,
    });
    await click(button('update-install'));
    expect(text('update-error')).toBe('The downloaded file does not match what was announced. Installation cancelled.');
    expect(button('update-install').disabled).toBe(true);
    expect(button('update-later').disabled).toBe(false);
    expect(fake.logs()).toContain('error update.install: download.digest');
    await click(button('update-skip'));
    expect(fake.callsOf('cmd_skip_update')).toEqual([{ version: '0.1.13' }]);
    expect(queryTestId(container!, 'update-progress')).toBeNull();
  });

  it('dismisses when skipping fails', async () => {
    await show({ cmd_pending_update: () => check(), cmd_skip_update: failWith('skip.empty_version') });
    await click(button('update-skip'));
    expect(fake.logs()).toContain('info update.skip: skip.empty_version');
    expect(fake.callsOf('cmd_dismiss_update')).toHaveLength(1);
  });
});
