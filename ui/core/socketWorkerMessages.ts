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
  | { op: 'fetched'; id: number; status: number; body: unknown }
  | { op: 'fetch-failed'; id: number; message: string };
