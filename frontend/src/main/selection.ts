import type { Assignment } from '../shared/commands';
import type { AgentSettings, Project, Task } from '../shared/types';

/** What the next tracking run is filed under; empty texts mean "none". */
export interface Selection {
  projectId: string;
  taskId: string;
  description: string;
  billable: boolean;
}

export const EMPTY_SELECTION: Selection = { projectId: '', taskId: '', description: '', billable: false };

export function selectionFromSettings(s: AgentSettings | null | undefined): Selection {
  return {
    projectId: s?.default_project_id ?? '',
    taskId: s?.default_task_id ?? '',
    description: s?.default_description ?? '',
    billable: s?.default_billable ?? false,
  };
}

export function toAssignment(sel: Selection): Assignment {
  return {
    projectId: sel.projectId || null,
    taskId: sel.taskId || null,
    description: sel.description || null,
    billable: sel.billable,
  };
}

export interface Reconciled {
  selection: Selection;
  /** "project", "task" or "project+task"; null when nothing was dropped. */
  dropped: string | null;
}

/**
 * Drops a saved project the workspace no longer has (with its task), or a
 * saved task the loaded project no longer has.
 */
export function reconcileSelection(
  sel: Selection,
  projects: readonly Project[],
  tasks: readonly Task[],
  tasksLoaded: boolean,
): Reconciled {
  if (sel.projectId && !projects.some((p) => p.id === sel.projectId)) {
    return {
      selection: { ...sel, projectId: '', taskId: '' },
      dropped: sel.taskId ? 'project+task' : 'project',
    };
  }
  if (sel.projectId && sel.taskId && tasksLoaded && !tasks.some((t) => t.id === sel.taskId)) {
    return { selection: { ...sel, taskId: '' }, dropped: 'task' };
  }
  return { selection: sel, dropped: null };
}

/** Whether the project or task differs from what the settings hold. */
export function differsFromDefaults(sel: Selection, s: AgentSettings | null | undefined): boolean {
  return sel.projectId !== (s?.default_project_id ?? '') || sel.taskId !== (s?.default_task_id ?? '');
}
