// Renders one case of the dialect table the way both runs of the table do.
import type { ChatUser } from '../../core/records';
import { MarkdownRenderer } from '../MarkdownRenderer';
import type { DialectCase } from './dialectCases';

export function directoryOf(names: string[] | undefined): Record<string, ChatUser> | undefined {
  if (!names) return undefined;
  return Object.fromEntries(names.map((username) => [username, { username, status: 'online' }]));
}

export function DialectCaseView({ testCase }: { testCase: DialectCase }) {
  const renderer = new MarkdownRenderer({ allUsers: directoryOf(testCase.users) });
  return <div data-case={testCase.name}>{renderer.parse(testCase.input)}</div>;
}
