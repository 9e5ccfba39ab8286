/* play SONG [SECONDS]: plays a packed song (.qv) or a module image (.tkz) on
 * the sound device and shows the position for SECONDS (default 30). Built
 * with the song embedded (PLAY_EMBEDDED_SONG): play [SECONDS]. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tune/player.h"

#ifdef PLAY_EMBEDDED_SONG
#include "example_song.h"
#endif

static uint8_t* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  uint8_t* data = NULL;
  long n;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
      (data = malloc((size_t)n)) != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  *size = data ? (size_t)n : 0;
  return data;
}

int main(int argc, char** argv) {
  char problem[256];
  size_t size = 0;
#ifdef PLAY_EMBEDDED_SONG
  const uint8_t* data = example_song;
  size = example_song_size;
  int next = 1;
#else
  int next = 2;
  const uint8_t* data = argc > 1 ? read_file(argv[1], &size) : NULL;
  if (data == NULL) return fprintf(stderr, "usage: play SONG.qv|SONG.tkz [SECONDS]\n"), 1;
#endif
  /* Packed data is unpacked first; a module image is used as it is. */
  uint32_t unpacked = TunePackedSize(data, size);
  uint8_t* image = malloc(unpacked ? unpacked : size);
  if (image == NULL) return 1;
  if (unpacked) size = TuneUnpack(data, size, image, unpacked, problem, sizeof problem);
  else memcpy(image, data, size);
  if (size == 0 || TuneCheckImage(image, size, problem, sizeof problem) != 0)
    return fprintf(stderr, "not a song: %s\n", problem), 1;
  if (TuneInit(NULL, image) != 0) return fprintf(stderr, "no sound: %s\n", TuneDeviceError()), 1;

  double seconds = argc > next ? atof(argv[next]) : 30;
  TunePlay(0);
  for (double t = 0; t < seconds; t += 0.1) {
    uint32_t position = TuneGetPosition();
    printf("\rorder %3u  row %3u", (unsigned)(position >> 8), (unsigned)(position & 255));
    fflush(stdout);
    struct timespec tick = {0, 100000000};
    nanosleep(&tick, NULL);
  }
  printf("\n");
  TuneStop();
  TuneShutdown();
  free(image);
  return 0;
}
