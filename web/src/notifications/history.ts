// The notification history: every toast is also kept here, newest first, for
// the status bar's "通知记录".

export type Tone = "info" | "success" | "warning" | "error";

export interface HistoryEntry {
  id: string;
  message: string;
  tone: Tone;
  timestamp: number;
  read: boolean;
  conversationId?: string;
  taskId?: string;
  projectId?: string;
}

export const HISTORY_LIMIT = 50;

export type HistoryInput = Omit<HistoryEntry, "timestamp" | "read"> & { timestamp?: number };

export function createNotificationHistory(now: () => number = Date.now) {
  let entries: readonly HistoryEntry[] = [];
  const listeners = new Set<() => void>();
  const set = (next: readonly HistoryEntry[]) => {
    entries = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getSnapshot: (): readonly HistoryEntry[] => entries,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Records an entry; an empty message is not recorded, an entry with the same id is replaced. */
    record(input: HistoryInput): void {
      const message = input.message.trim();
      if (!message) return;
      const entry: HistoryEntry = {
        id: input.id,
        message,
        tone: input.tone,
        timestamp: input.timestamp ?? now(),
        read: false,
        ...(input.conversationId ? { conversationId: input.conversationId } : {}),
        ...(input.taskId ? { taskId: input.taskId } : {}),
        ...(input.projectId ? { projectId: input.projectId } : {}),
      };
      set([entry, ...entries.filter((e) => e.id !== input.id)].slice(0, HISTORY_LIMIT));
    },
    markRead(id: string): void {
      if (!entries.some((e) => e.id === id && !e.read)) return;
      set(entries.map((e) => (e.id === id ? { ...e, read: true } : e)));
    },
    markAllRead(): void {
      if (!entries.some((e) => !e.read)) return;
      set(entries.map((e) => (e.read ? e : { ...e, read: true })));
    },
    clear(): void {
      if (entries.length) set([]);
    },
  };
}

export type NotificationHistory = ReturnType<typeof createNotificationHistory>;
