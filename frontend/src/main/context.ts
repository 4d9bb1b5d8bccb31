import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Translator } from '../shared/i18n';
import type { MainController, MainState } from './controller';

export interface MainContextValue {
  ctl: MainController;
  state: MainState;
  t: Translator;
}

export const MainContext = createContext<MainContextValue | null>(null);

export function useMain(): MainContextValue {
  const v = useContext(MainContext);
  if (!v) throw new Error('main window context missing');
  return v;
}
