// Sound files on the page: the sample rate a file was made at (the browser's decoder resamples to the
// rate of the context it decodes in, so the page asks for the file's own rate), decoding, and the float
// WAV file of a render.

/** An error the page shows to its user as it is. */
export class UserError extends Error {}

function text(bytes, at, length) {
  let s = '';
  for (let i = 0; i < length && at + i < bytes.length; i++) s += String.fromCharCode(bytes[at + i]);
  return s;
}

function u32le(bytes, at) {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
}

function u32be(bytes, at) {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

function id3Length(bytes) {
  if (text(bytes, 0, 3) !== 'ID3' || bytes.length < 10) return 0;
  return 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
}

function wavRate(bytes) {
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = text(bytes, at, 4);
    const size = u32le(bytes, at + 4);
    if (id === 'fmt ' && at + 12 <= bytes.length) return u32le(bytes, at + 12);
    at += 8 + size + (size & 1);
  }
  return null;
}

function flacRate(bytes, at) {
  // STREAMINFO follows the marker and a 4-byte block header: 20 bits of sample rate after 10 bytes.
  const p = at + 8 + 10;
  if (p + 3 > bytes.length || (bytes[at + 4] & 0x7f) !== 0) return null;
  return (bytes[p] << 12) | (bytes[p + 1] << 4) | (bytes[p + 2] >> 4);
}

function oggRate(bytes) {
  const segments = bytes[26];
  const packet = 27 + segments;
  if (text(bytes, packet, 7) === '\x01vorbis') return u32le(bytes, packet + 12);
  if (text(bytes, packet, 8) === 'OpusHead') return 48000;  // Opus always decodes at 48 kHz
  if (text(bytes, packet, 5) === '\x7fFLAC' && text(bytes, packet + 9, 4) === 'fLaC') return flacRate(bytes, packet + 9);
  return null;
}

function extendedFloat(bytes, at) {
  const exponent = ((bytes[at] & 0x7f) << 8) | bytes[at + 1];
  const mantissa = u32be(bytes, at + 2) * 2 ** 32 + u32be(bytes, at + 6);
  return Math.round(mantissa * 2 ** (exponent - 16383 - 63));
}

function aiffRate(bytes) {
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = text(bytes, at, 4);
    const size = u32be(bytes, at + 4);
    if (id === 'COMM' && at + 26 <= bytes.length) return extendedFloat(bytes, at + 16);
    at += 8 + size + (size & 1);
  }
  return null;
}

const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

function mpegRate(bytes, at) {
  if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (bytes[at + 1] >> 3) & 3;
  const index = (bytes[at + 2] >> 2) & 3;
  return MPEG_RATES[version] && index < 3 ? MPEG_RATES[version][index] : null;
}

/**
 * The sample rate recorded in a file's header, or null where the page cannot tell (the decoder then
 * works at 48 kHz). Reads WAV, RF64, FLAC, Ogg (Vorbis, Opus, FLAC), AIFF and MPEG audio headers.
 */
export function sniffSampleRate(bytes) {
  const riff = text(bytes, 0, 4);
  if ((riff === 'RIFF' || riff === 'RF64' || riff === 'BW64') && text(bytes, 8, 4) === 'WAVE') return wavRate(bytes);
  if (riff === 'OggS') return oggRate(bytes);
  if (riff === 'FORM' && (text(bytes, 8, 4) === 'AIFF' || text(bytes, 8, 4) === 'AIFC')) return aiffRate(bytes);
  const skip = id3Length(bytes);
  if (text(bytes, skip, 4) === 'fLaC') return flacRate(bytes, skip);
  return mpegRate(bytes, skip);
}

const MIN_CONTEXT_RATE = 3000;
const MAX_CONTEXT_RATE = 768000;

/**
 * The samples of a WAV or RF64 file holding integer PCM (8 to 32 bits) or floats (32 or 64 bits), read
 * the way the orla command's reader does: integers divided by 2 to the power of their bits less one (8-bit
 * samples offset by 128), floats as they are (doubles rounded to floats). Browsers' decoders scale some
 * integer widths differently, so the page reads these files itself. Null for anything else.
 */
export function parseWav(arrayBuffer) {
  const bytes = new Uint8Array(arrayBuffer);
  const view = new DataView(arrayBuffer);
  const riff = text(bytes, 0, 4);
  if ((riff !== 'RIFF' && riff !== 'RF64') || text(bytes, 8, 4) !== 'WAVE') return null;
  let format = null;
  let dataSize64 = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = text(bytes, at, 4);
    let size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'ds64' && body + 24 <= bytes.length) {
      // The RIFF size, the data size and the sample count, each 64 bits: the data size is the second.
      dataSize64 = view.getUint32(body + 8, true) + view.getUint32(body + 12, true) * 2 ** 32;
    } else if (id === 'fmt ' && body + 16 <= bytes.length) {
      let tag = view.getUint16(body, true);
      if (tag === 0xfffe && size >= 40) tag = view.getUint16(body + 24, true);
      format = { tag, channels: view.getUint16(body + 2, true), rate: view.getUint32(body + 4, true),
                 bits: view.getUint16(body + 14, true), align: view.getUint16(body + 12, true) };
    } else if (id === 'data') {
      if (!format) return null;
      if (riff === 'RF64' && size === 0xffffffff && dataSize64 !== null) size = dataSize64;
      return wavSamples(view, body, Math.min(size, bytes.length - body), format);
    }
    if (riff === 'RF64' && size === 0xffffffff) return null;
    at = body + size + (size & 1);
  }
  return null;
}

/**
 * The samples of an AIFF or AIFF-C file holding integer PCM (8 to 32 bits, big-endian, or little-endian
 * 'sowt') or floats ('fl32', 'fl64'), scaled as parseWav scales them (AIFF's 8-bit samples are signed).
 * Null for anything else.
 */
export function parseAiff(arrayBuffer) {
  const bytes = new Uint8Array(arrayBuffer);
  const view = new DataView(arrayBuffer);
  const form = text(bytes, 8, 4);
  if (text(bytes, 0, 4) !== 'FORM' || (form !== 'AIFF' && form !== 'AIFC')) return null;
  let format = null;
  let sound = null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = text(bytes, at, 4);
    const size = view.getUint32(at + 4, false);
    const body = at + 8;
    if (id === 'COMM' && body + 18 <= bytes.length) {
      const compression = form === 'AIFC' && body + 22 <= bytes.length ? text(bytes, body + 18, 4) : 'NONE';
      format = { channels: view.getUint16(body, false), frames: view.getUint32(body + 2, false),
                 bits: view.getUint16(body + 6, false), rate: extendedFloat(bytes, body + 8), compression };
    } else if (id === 'SSND' && body + 8 <= bytes.length) {
      const start = body + 8 + view.getUint32(body, false);
      sound = { start, size: Math.max(0, Math.min(size - 8, bytes.length - start)) };
    }
    at = body + size + (size & 1);
  }
  if (!format) return null;
  const kinds = {
    NONE: { tag: 1, little: false }, twos: { tag: 1, little: false }, sowt: { tag: 1, little: true },
    fl32: { tag: 3, little: false }, FL32: { tag: 3, little: false }, fl64: { tag: 3, little: false },
    FL64: { tag: 3, little: false },
  };
  const kind = kinds[format.compression];
  if (!kind) return null;
  const bits = kind.tag === 3 ? (format.compression.toLowerCase() === 'fl64' ? 64 : 32) : format.bits;
  const width = Math.ceil(bits / 8);
  const { start = 0, size = 0 } = sound ?? {};
  const available = Math.floor(size / Math.max(1, width * format.channels));
  return samples(view, start, Math.min(format.frames, available), {
    tag: kind.tag, channels: format.channels, rate: format.rate, bits, align: width * format.channels,
    little: kind.little, signed8: true,
  });
}

function wavSamples(view, start, size, format) {
  return samples(view, start, format.align ? Math.floor(size / format.align) : 0,
                 { ...format, little: true, signed8: false });
}

function samples(view, start, frames, { tag, channels, rate, bits, align, little, signed8 }) {
  const width = bits / 8;
  const integer = tag === 1 && (bits === 8 || bits === 16 || bits === 24 || bits === 32);
  const float = tag === 3 && (bits === 32 || bits === 64);
  if ((!integer && !float) || channels === 0 || align !== width * channels) return null;
  const planar = [];
  for (let c = 0; c < channels; c++) planar.push(new Float32Array(frames));
  const scale = integer ? 2 ** -(bits - 1) : 1;
  // The high byte of a 24-bit sample, signed, and the two below it.
  const [hi, mid, lo] = little ? [2, 1, 0] : [0, 1, 2];
  for (let i = 0, at = start; i < frames; i++) {
    for (let c = 0; c < channels; c++, at += width) {
      let v;
      if (float) {
        v = bits === 32 ? view.getFloat32(at, little) : view.getFloat64(at, little);
      } else if (bits === 8) {
        v = (signed8 ? view.getInt8(at) : view.getUint8(at) - 128) * scale;
      } else if (bits === 16) {
        v = view.getInt16(at, little) * scale;
      } else if (bits === 24) {
        v = (view.getUint8(at + lo) | (view.getUint8(at + mid) << 8) | (view.getInt8(at + hi) << 16)) * scale;
      } else {
        v = Math.fround(view.getInt32(at, little)) * scale;
      }
      planar[c][i] = v;
    }
  }
  return { channels: planar, sampleRate: rate, frames };
}

/**
 * What a file is, from its first bytes: {format: a name for people, commandReads: whether `orla render`
 * (libsndfile) reads it}. The command reads WAV, RF64, AIFF, FLAC, Ogg Vorbis, Opus, Ogg FLAC and MPEG
 * audio; the browser may read more (AAC in MP4, WebM), which only the page can render.
 */
export function identify(bytes) {
  const head = text(bytes, 0, 4);
  if ((head === 'RIFF' || head === 'RF64' || head === 'BW64') && text(bytes, 8, 4) === 'WAVE') {
    return { format: head === 'RIFF' ? 'WAV' : 'RF64', commandReads: true };
  }
  if (head === 'FORM' && (text(bytes, 8, 4) === 'AIFF' || text(bytes, 8, 4) === 'AIFC')) {
    return { format: 'AIFF', commandReads: true };
  }
  if (head === 'OggS') {
    const packet = 27 + bytes[26];
    if (text(bytes, packet, 7) === '\x01vorbis') return { format: 'Ogg Vorbis', commandReads: true };
    if (text(bytes, packet, 8) === 'OpusHead') return { format: 'Opus', commandReads: true };
    if (text(bytes, packet, 5) === '\x7fFLAC') return { format: 'Ogg FLAC', commandReads: true };
    return { format: 'Ogg', commandReads: false };
  }
  const skip = id3Length(bytes);
  if (text(bytes, skip, 4) === 'fLaC') return { format: 'FLAC', commandReads: true };
  if (mpegRate(bytes, skip) !== null) return { format: 'MPEG audio', commandReads: true };
  return { format: null, commandReads: false };
}

/**
 * Decodes a file's bytes at its own sample rate: WAV, RF64 and AIFF files by parseWav and parseAiff,
 * everything else by the browser. Returns {channels: Float32Array[] in the file's order, sampleRate,
 * frames, rateKnown, decoder ('page' or 'browser'), format, commandReads, audioBuffer}. Throws UserError
 * when neither can read it, and for a file that holds no audio.
 */
export async function decodeFile(arrayBuffer, name) {
  const head = new Uint8Array(arrayBuffer, 0, Math.min(arrayBuffer.byteLength, 1 << 16));
  const { format, commandReads } = identify(head);
  const own = parseWav(arrayBuffer) ?? parseAiff(arrayBuffer);
  if (own) {
    if (own.frames === 0) throw new UserError(`${name} holds no audio.`);
    if (!(own.sampleRate >= MIN_CONTEXT_RATE && own.sampleRate <= MAX_CONTEXT_RATE)) {
      throw new UserError(`${name} is at ${own.sampleRate} Hz, a rate browsers cannot play (they play ` +
                          `${MIN_CONTEXT_RATE} to ${MAX_CONTEXT_RATE} Hz). The orla command renders it.`);
    }
    const audioBuffer = new AudioBuffer({ numberOfChannels: own.channels.length, length: own.frames,
                                          sampleRate: own.sampleRate });
    own.channels.forEach((data, c) => audioBuffer.copyToChannel(data, c));
    return { ...own, rateKnown: true, decoder: 'page', format, commandReads, audioBuffer };
  }
  let rate = sniffSampleRate(head);
  const rateKnown = Number.isInteger(rate) && rate >= MIN_CONTEXT_RATE && rate <= MAX_CONTEXT_RATE;
  if (!rateKnown) rate = 48000;
  const context = new OfflineAudioContext({ numberOfChannels: 1, length: 1, sampleRate: rate });
  let audioBuffer;
  try {
    audioBuffer = await context.decodeAudioData(arrayBuffer);
  } catch (error) {
    throw new UserError(`${name} could not be decoded: this browser does not read its format or the file is ` +
                        'damaged. WAV, AIFF, FLAC, Ogg Vorbis and Opus files work in most browsers.');
  }
  if (audioBuffer.length === 0) throw new UserError(`${name} holds no audio.`);
  const channels = [];
  for (let c = 0; c < audioBuffer.numberOfChannels; c++) channels.push(audioBuffer.getChannelData(c));
  return { channels, sampleRate: audioBuffer.sampleRate, frames: audioBuffer.length, rateKnown, decoder: 'browser',
           format, commandReads, audioBuffer };
}

// ---- writing -------------------------------------------------------------------------------------------

const MAX_WAV_DATA = 0xffffffff - 80;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, the sub-format of an extensible header holding 32-bit floats.
const FLOAT_GUID = [0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];
const CHANNEL_MASKS = { 1: 0x4, 2: 0x3, 4: 0x33, 6: 0x3f };

/**
 * The header of a 32-bit float WAV file for frames frames of channels channels: the plain float format
 * for one and two channels, the extensible one (with its speaker mask) for more. Throws UserError when
 * the data would not fit in a WAV file.
 */
export function wavHeader(channels, sampleRate, frames) {
  const dataBytes = frames * channels * 4;
  if (dataBytes > MAX_WAV_DATA) {
    throw new UserError('this render is longer than a WAV file can hold (4 GiB); use the orla command for it');
  }
  const extensible = channels > 2;
  const fmtBytes = extensible ? 40 : 18;
  const headerBytes = 12 + 8 + fmtBytes + 12 + 8;
  const header = new DataView(new ArrayBuffer(headerBytes));
  let at = 0;
  const tag = (s) => { for (let i = 0; i < 4; i++) header.setUint8(at++, s.charCodeAt(i)); };
  const u16 = (v) => { header.setUint16(at, v, true); at += 2; };
  const u32 = (v) => { header.setUint32(at, v, true); at += 4; };
  tag('RIFF'); u32(headerBytes - 8 + dataBytes); tag('WAVE');
  tag('fmt '); u32(fmtBytes);
  u16(extensible ? 0xfffe : 3); u16(channels); u32(sampleRate); u32(sampleRate * channels * 4); u16(channels * 4);
  u16(32);
  if (extensible) {
    u16(22); u16(32); u32(CHANNEL_MASKS[channels] ?? 0);
    for (const b of FLOAT_GUID) header.setUint8(at++, b);
  } else {
    u16(0);
  }
  tag('fact'); u32(4); u32(frames);
  tag('data'); u32(dataBytes);
  return header.buffer;
}

/** A float WAV file as a Blob from its interleaved sample parts (Float32Arrays, in order). */
export function wavBlob(parts, channels, sampleRate, frames) {
  return new Blob([wavHeader(channels, sampleRate, frames), ...parts], { type: 'audio/wav' });
}
