// Two built interfaces side by side, to tell what a change of the interface saved: the same
// page of each in the program's engine alone (bench/tools/engine_page.cpp, with the program's
// switches and way of drawing), both signed in as bob on one stand-in with 5,000 members; for a
// change of one member's presence and for a new conversation of bob's with someone else, sent to
// one page and then the other (the order alternating by round): the page thread's whole busy
// time from before the update to the frame after it is applied, and the components it drew again.
//
//   sh tests/own_network.sh node bench/interface_ab.mjs <built folder A> <built folder B>
//     [build/kolvane] [rounds]
// (build a folder with `npx vite build --outDir <folder>` in ui/ at each commit.)
import { resolve } from 'node:path';
import { startStandIn } from '../tests/server/server.js';
import { startE2E } from '../ui/e2e/harness.mjs';
import { startHost } from '../tests/shell/host_process.mjs';
import { programEnv } from './beside.mjs';
import { median } from './process_tree.mjs';
import {
  AFTER_NEXT_FRAME,
  COUNT_UPDATES,
  machineLoad,
  openEnginePage,
  programDrawing,
} from './sides.mjs';
import { tree } from './process_tree.mjs';

const [folderA, folderB, exeArg, roundsArg] = process.argv.slice(2);
const exe = resolve(exeArg ?? 'build/kolvane');
const ROUNDS = Number(roundsArg ?? 9);
const MEMBERS = 5000;
const WATCHED = 'user0001';

/** Page script: counts the components each commit drew again (see presence_ui.mjs). */
const INSTRUMENT = `(() => {
  window.__rendered = null;
  const countRendered = (fiber) => {
    for (let f = fiber; f; f = f.sibling) {
      const type = f.type && (f.type.type ?? f.type.render ?? f.type);
      if (typeof type === 'function' && (f.alternate === null || (f.flags & 1) === 1)) {
        window.__rendered.n += 1;
      }
      if (f.child && (f.alternate === null || f.child !== f.alternate.child)) countRendered(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true, isDisabled: false, renderers: new Map(), inject: () => 1,
    checkDCE: () => {}, onCommitFiberUnmount: () => {}, onPostCommitFiberRoot: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberRoot: (id, root) => { if (window.__rendered) countRendered(root.current.child); },
  };
})()`;

/**
 * Page script: resolves at the frame after the next directory update was applied: the frame
 * after the one following its message (an update waits at most for the next frame).
 */
const ARM = `(() => {
  const start = window.__updates;
  window.__done = (async () => {
    while (window.__updates === start) await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => requestAnimationFrame(r));
    await ${AFTER_NEXT_FRAME};
    return true;
  })();
  return true;
})()`;

const standIn = await startStandIn();
standIn.guilds.seed({ users: [{ username: WATCHED, status: 'online', customText: 'start' }] });
const servers = [];
const pages = [];
try {
  // The program's switches and way of drawing, for the engine alone.
  const host = await startHost(exe, {
    env: { ...programEnv(standIn), QTWEBENGINE_DISABLE_SANDBOX: '1' },
  });
  await host.connect();
  const drawing = programDrawing({ processes: () => tree(host.child.pid) });
  await host.stop();
  for (const folder of [folderA, folderB]) {
    const e2e = await startE2E({ standIn, serve: resolve(folder) });
    servers.push(e2e);
    const page = await openEnginePage({
      exe,
      e2e,
      standIn,
      username: 'bob',
      size: { width: 1200, height: 800 },
      drawing,
      initScripts: [INSTRUMENT, COUNT_UPDATES],
    });
    page.name = folder;
    await page.send('Performance.enable');
    pages.push(page);
  }
  standIn.guilds.seed({ users: MEMBERS });
  for (const page of pages) {
    await page.waitFor(
      `document.querySelectorAll('.online-sidebar .user-item').length > 0 && window.__updates > 1`,
    );
  }
  await new Promise((r) => setTimeout(r, 2000));
  const sockets = pages.map(() => null);
  // Each page's connection: the first of bob's that is not the other page's (in opening order).
  const bobs = [...standIn.io.of('/').sockets.values()].filter((s) => s.data.username === 'bob');
  if (bobs.length !== 2) throw new Error(`expected 2 connections of bob, found ${bobs.length}`);
  bobs.forEach((s, i) => (sockets[i] = s));

  const kinds = {
    "a member's presence": (r) => {
      standIn.directory.users.get(WATCHED).customText = `ab${r}`;
    },
    'a new conversation, not the open one': (r) => {
      const a = `user${String(2 + r).padStart(4, '0')}`;
      standIn.guilds.dmRoom('bob', a);
    },
  };
  console.log(`${MEMBERS} members, ${ROUNDS} rounds each; ${machineLoad()}`);
  for (const [kind, change] of Object.entries(kinds)) {
    const figures = pages.map(() => ({ busy: [], drawn: [] }));
    for (let r = 0; r < ROUNDS; r++) {
      change(r);
      const order = r % 2 === 0 ? [0, 1] : [1, 0];
      for (const i of order) {
        const page = pages[i];
        await page.evaluate(ARM);
        await page.evaluate('(window.__rendered = { n: 0 }, true)');
        const before = await page.taskMs();
        standIn.chat.sendRoomUpdate(sockets[i], 'bob');
        await page.evaluate('window.__done');
        figures[i].busy.push((await page.taskMs()) - before);
        figures[i].drawn.push(
          await page.evaluate(
            '(() => { const n = window.__rendered.n; window.__rendered = null; return n; })()',
          ),
        );
      }
    }
    console.log(`${kind}:`);
    pages.forEach((page, i) =>
      console.log(
        `  ${page.name}: page thread busy median ${median(figures[i].busy).toFixed(1)} ms ` +
          `(${figures[i].busy.map((x) => x.toFixed(0)).join(', ')}); components drawn again ` +
          `median ${median(figures[i].drawn)} (${[...new Set(figures[i].drawn)].join(', ')})`,
      ),
    );
    console.log(
      `  B / A: ${(median(figures[1].busy) / median(figures[0].busy)).toFixed(2)}; ${machineLoad()}`,
    );
  }
} finally {
  for (const page of pages) await page.stop();
  for (const e2e of servers) await e2e.close();
  await standIn.close();
}
