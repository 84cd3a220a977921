// Where the client learns the service's origin and token when it was not given them.
// The page's connection store is the only source; tests replace the reader.

export interface ConnectionView {
  apiOrigin: string | null;
  token: string | null;
}

let reader: () => ConnectionView = () => ({ apiOrigin: null, token: null });

export function currentConnection(): ConnectionView {
  return reader();
}

export function setConnectionReader(next: () => ConnectionView): void {
  reader = next;
}
