// The recorder's MP3 encoder, off the page's thread: decoded samples in as they arrive, the MP3 out.
import { Mp3Stream } from './mp3Encode';
import type { Mp3Message } from './mp3Slices';

let stream: Mp3Stream | undefined;

onmessage = (e: MessageEvent<Mp3Message>) => {
  try {
    const message = e.data;
    if ('start' in message) {
      stream = new Mp3Stream(message.start.channelCount, message.start.sampleRate);
    } else if (!stream) {
      throw new Error('samples before the format');
    } else if ('samples' in message) {
      stream.push(message.samples);
    } else {
      postMessage({ mp3: new Blob(stream.end(), { type: 'audio/mpeg' }) });
    }
  } catch (error) {
    postMessage({ error: String(error) });
  }
};
