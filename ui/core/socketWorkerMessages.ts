// What the page and the socket worker say to each other; each socket and each fetch has the
// page's number.

export type ToSocketWorker =
  | { op: 'open'; id: number; url: string; protocols: string[]; binaryType: BinaryType }
  | { op: 'send'; id: number; data: string | ArrayBuffer }
  | { op: 'close'; id: number }
  | { op: 'fetch'; id: number; url: string }
  | { op: 'abort'; id: number };

export type FromSocketWorker =
  | { op: 'open'; id: number }
  | { op: 'frames'; id: number; frames: (string | ArrayBuffer)[] }
  | { op: 'error'; id: number; message: string }
  | { op: 'close'; id: number; code: number; reason: string; wasClean: boolean }
  | { op: 'fetched'; id: number; answer: JsonAnswer }
  | { op: 'fetch-failed'; id: number; message: string };

/** An answer read as JSON: its status, and its body when the status is a success. */
export interface JsonAnswer {
  status: number;
  ok: boolean;
  body: unknown;
}

/** Reads `response` as the page is handed it, in the worker or on the page itself. */
export async function jsonAnswer(response: Response): Promise<JsonAnswer> {
  const { status, ok } = response;
  return { status, ok, body: ok ? ((await response.json()) as unknown) : null };
}
