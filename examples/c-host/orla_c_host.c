/* A small C host of liborla: reads raw 5.1 audio (interleaved 32-bit floats, L R C LFE Ls Rs) from
 * standard input and writes it rendered for headphones (interleaved stereo floats) to standard output.
 *
 *   orla-c-host [RATE]        RATE in Hz, 48000 when not given
 *
 *   ffmpeg -v error -i film-5.1.flac -f f32le -ac 6 -ar 48000 - | ./orla-c-host 48000 |
 *     ffmpeg -v error -f f32le -ac 2 -ar 48000 -i - -c:a pcm_f32le film-headphones.wav
 */
#include <orla/orla.h>
#include <stdio.h>
#include <stdlib.h>

enum { kInputs = 6, kOutputs = 2, kFrames = 1024 };

int main(int argc, char** argv) {
  const long rate = argc > 1 ? strtol(argv[1], NULL, 10) : 48000;
  static float input[kFrames * kInputs], output[kFrames * kOutputs];
  IZelTechWrapper* orla = ZelCreateTechInstance();
  size_t frames;
  int status = 0;
  if (orla == NULL) {
    fprintf(stderr, "orla-c-host: the library could not create an object\n");
    return 1;
  }
  if (rate <= 0 || !orla_configure(orla, (uint32_t)rate, kInputs, kOutputs, true) ||
      !orla_set(orla, ORLA_PARAM_INPUT_MODE, 1) ||  /* 5.1 layout */
      !orla_set(orla, ORLA_PARAM_OUTPUT_MODE, 1)) { /* headphones */
    fprintf(stderr, "orla-c-host: the library refused 5.1 to headphones at %ld Hz\n", rate);
    ZelDestroyTechInstance(orla);
    return 1;
  }
  while ((frames = fread(input, sizeof(float) * kInputs, kFrames, stdin)) > 0) {
    if (!orla_process(orla, input, (uint32_t)frames, output) ||
        fwrite(output, sizeof(float) * kOutputs, frames, stdout) != frames) {
      fprintf(stderr, "orla-c-host: cannot write the output\n");
      status = 1;
      break;
    }
  }
  if (ferror(stdin)) {
    fprintf(stderr, "orla-c-host: cannot read the input\n");
    status = 1;
  }
  ZelDestroyTechInstance(orla);
  return status;
}
