#!/usr/bin/env node
// Starts the local stand-in for trying the client: node tests/server/main.js [--port N]
import { startStandIn } from './server.js';

const DEFAULT_PORT = 3000;
const i = process.argv.indexOf('--port');
const port = i > 0 ? Number(process.argv[i + 1]) : Number(process.env.PORT ?? DEFAULT_PORT);

const server = await startStandIn({ port });
console.log(`Kolvane stand-in chat server and Google sign-in on ${server.url}`);
console.log(
  `Test accounts: ${[...server.directory.accounts.values()].map((a) => a.username).join(', ')}`,
);
const stop = () => server.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
