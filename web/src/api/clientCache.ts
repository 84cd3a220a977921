// A small map of clients that forgets its least recently used entries.

/** How many clients a cache keeps (least recently used goes first). */
export const CLIENT_CACHE_LIMIT = 64;

/** A small map that forgets its least recently used entries. */
export class ClientCache<T> {
  private readonly entries = new Map<string, T>();

  constructor(private readonly limit = CLIENT_CACHE_LIMIT) {}

  get(key: string, make: () => T): T {
    let value = this.entries.get(key);
    if (value !== undefined) {
      this.entries.delete(key);
    } else {
      value = make();
      if (this.entries.size >= this.limit) this.entries.delete(this.entries.keys().next().value as string);
    }
    this.entries.set(key, value);
    return value;
  }
}
