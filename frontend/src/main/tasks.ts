import type { TextKey } from '../shared/i18n';
import type { Task, TaskStatus } from '../shared/types';

export const TASK_STATUSES: ReadonlyArray<{ status: TaskStatus; key: TextKey }> = [
  { status: 'todo', key: 'statusTodo' },
  { status: 'in_progress', key: 'statusInProgress' },
  { status: 'done', key: 'statusDone' },
];

export type StatusFilter = 'all' | TaskStatus;

export function isTaskStatus(s: string): s is TaskStatus {
  return s === 'todo' || s === 'in_progress' || s === 'done';
}

const STATUS_TONE: Record<string, string> = { todo: 'grey', in_progress: 'amber', done: 'green' };

export function statusTone(status: string): string {
  return STATUS_TONE[status] ?? 'grey';
}

export function statusKey(status: string): TextKey | null {
  return TASK_STATUSES.find((s) => s.status === status)?.key ?? null;
}

/** Accents, case and surrounding space do not matter when searching. */
export function normaliseSearch(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
}

function statusRank(status: string): number {
  const i = TASK_STATUSES.findIndex((s) => s.status === status);
  return i < 0 ? TASK_STATUSES.length : i;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

/** Filtered by status and search, then grouped by status and sorted by name. */
export function visibleTasks(tasks: readonly Task[], filter: StatusFilter, search: string): Task[] {
  const needle = normaliseSearch(search);
  return tasks
    .filter((task) => filter === 'all' || task.status === filter)
    .filter(
      (task) =>
        needle === '' ||
        normaliseSearch(task.name).includes(needle) ||
        normaliseSearch(task.description ?? '').includes(needle),
    )
    .sort((a, b) => statusRank(a.status) - statusRank(b.status) || collator.compare(a.name, b.name));
}

const SHORT_MAX = 80;
const SHORT_MIN_CUT = 48;

/** One line of description: whole up to 80 characters, else cut at a word when that keeps most of it. */
export function shortenDescription(description: string | null | undefined): string {
  const text = (description ?? '').replace(/\s+/g, ' ').trim();
  const chars = Array.from(text);
  if (chars.length <= SHORT_MAX) return text;
  let cut = chars.slice(0, SHORT_MAX);
  const lastSpace = cut.lastIndexOf(' ');
  if (lastSpace >= SHORT_MIN_CUT) cut = cut.slice(0, lastSpace);
  return `${cut.join('').trimEnd()}…`;
}

export const TASK_NAME_MAX = 500;

export type NewTaskCheck =
  | { ok: true; name: string; description: string | null; status: TaskStatus }
  | { ok: false; error: TextKey };

export function checkNewTask(name: string, description: string, status: string): NewTaskCheck {
  const trimmed = name.trim();
  if (trimmed === '') return { ok: false, error: 'taskNameRequired' };
  if (Array.from(trimmed).length > TASK_NAME_MAX) return { ok: false, error: 'taskNameTooLong' };
  if (!isTaskStatus(status)) return { ok: false, error: 'taskNameRequired' };
  const desc = description.trim();
  return { ok: true, name: trimmed, description: desc === '' ? null : desc, status };
}

/** A created task replaces a loaded one with the same id and goes last. */
export function withCreatedTask(tasks: readonly Task[], created: Task): Task[] {
  return [...tasks.filter((t) => t.id !== created.id), created];
}
