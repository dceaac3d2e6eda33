// The recorder's MP3 encoder, off the page's thread: decoded samples in, the MP3 out.
import { encodeMp3Samples, type Mp3Request } from './mp3Encode';

onmessage = async (e: MessageEvent<Mp3Request>) => {
  try {
    const parts = await encodeMp3Samples(e.data.channels, e.data.sampleRate);
    postMessage({ mp3: new Blob(parts, { type: 'audio/mpeg' }) });
  } catch (error) {
    postMessage({ error: String(error) });
  }
};
