export { default as ConnectionStatsModal } from './ConnectionStatsModal';
export { default as RemoteAudio } from './RemoteAudio';
export {
  SOUND_TAB,
  useAudioDevices,
  useCallState,
  useConnectionStats,
  useDiagnosticStats,
  useFileTransfer,
  useMicTest,
  useVoiceCall,
} from './useVoice';
export { micProblem, micProblemKey, type MicProblem } from './micProblems';
export type { RemoteStream } from './peerMesh';
export { markConnecting, voiceLink, type VoiceLink } from './callView';
