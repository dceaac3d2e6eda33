// The chat connection as component tests see it: `vi.mock('../core/socket', () =>
// import('./testing/mockedSocket'))` puts this module in its place, and the test reads `fake`.
import { createFakeSocket, fakeSocketModule } from './fakeSocket';

export const fake = createFakeSocket();
export const { socket, emitWithAck } = fakeSocketModule(fake);
