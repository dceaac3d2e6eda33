/* global registerProcessor, AudioWorkletProcessor, sampleRate */
// Runs on the audio thread and posts a tick every few milliseconds of audio, so the voice gate
// keeps measuring while the window is hidden and gets no animation frames. It outputs silence.
const QUANTUM = 128;

class KolvaneTicker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const everyMs = options?.processorOptions?.everyMs ?? 20;
    this.every = Math.max(1, Math.round((sampleRate * everyMs) / 1000 / QUANTUM));
    this.count = 0;
  }

  process() {
    this.count += 1;
    if (this.count >= this.every) {
      this.count = 0;
      this.port.postMessage(0);
    }
    return true;
  }
}

registerProcessor('kolvane-ticker', KolvaneTicker);
