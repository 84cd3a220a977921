// Where the client learns the service's origin and token when it was not given them:
// the page's connection store, read at request time. Tests may replace the reader.

import { getConnectionSnapshot } from "../connection/connectionStore";

export interface ConnectionView {
  apiOrigin: string | null;
  token: string | null;
}

const storeReader = (): ConnectionView => {
  const snapshot = getConnectionSnapshot();
  return { apiOrigin: snapshot.apiOrigin, token: snapshot.token };
};

let reader: () => ConnectionView = storeReader;

export function currentConnection(): ConnectionView {
  return reader();
}

/** Replaces the reader; without an argument the connection store is read again. */
export function setConnectionReader(next: () => ConnectionView = storeReader): void {
  reader = next;
}
