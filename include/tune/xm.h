/* tune/xm.h: the XM, MOD and S3M converters as a library. They read an
 * Extended Module file (FastTracker II and the trackers that write its
 * format), a MOD file (ProTracker and its relatives, and the 15-sample
 * Soundtracker files) or an S3M file (Scream Tracker 3) from memory and make the module image that tune/player.h plays. What the engine cannot
 * express is dropped and reported as warnings; a file of another kind, or a
 * damaged one, is refused with one line naming the problem.
 *
 * Every byte of the input is bounds-checked, so the data may come from
 * anywhere. The functions keep no state between calls: they may be called
 * from any thread, several at once, and whether a player is open or not.
 */
#ifndef TUNE_XM_H
#define TUNE_XM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of a conversion. The two buffers belong to the caller once
 * TuneConvertXm has returned; TuneFreeXmImage releases them. */
typedef struct TuneXmImage {
  uint8_t* image;    /* the module image, imageSize bytes; NULL on failure */
  size_t imageSize;
  char* warnings;    /* what was lost, one line per kind, each line ending in
                        "\n"; "" when nothing was lost; NULL when the file
                        itself was refused */
  char error[256];   /* on failure, one line naming the problem; else "" */
} TuneXmImage;

/* Converts the XM file of `size` bytes at `xm`. Returns 0 and fills `out` on
 * success; the image passes TuneCheckImage and can be handed to TuneInit or
 * TuneLoad (it is writable: the engine decodes its samples in place).
 * Returns -1 when the file is refused or memory runs out; then out->error
 * says why and out->image is NULL. With `strict` nonzero a conversion that
 * loses anything is refused too, with the warnings still handed back. Call
 * TuneFreeXmImage after every conversion, failed or not. */
int32_t TuneConvertXm(const uint8_t* xm, size_t size, int32_t strict, TuneXmImage* out);

/* The same for an XM, a MOD or an S3M file, told apart by their content;
 * anything else is refused. */
int32_t TuneConvertModule(const uint8_t* data, size_t size, int32_t strict, TuneXmImage* out);

/* Frees the buffers of a conversion and sets them to NULL. Safe to call
 * twice, and on a failed conversion. */
void TuneFreeXmImage(TuneXmImage* result);

#ifdef __cplusplus
}
#endif

#endif /* TUNE_XM_H */
