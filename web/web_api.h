/* web_api.h: what the web page and web/tune.js need of the engine beyond
 * tune/player.h and tune/xm.h. Exported from the WebAssembly builds, called
 * from JavaScript; nothing here changes what the engine renders.
 *
 * tune-player.wasm (the player alone) has the offline part of tune/player.h
 * (checking, unpacking, TuneLoad, TuneRender and the controls) and
 * TuneWebLevels.
 * tune.wasm has those, tune/xm.h and the rest of this header. Every text
 * returned stays valid until the next call of the same group (TuneWebOpen,
 * or TuneWebPatternText); the bytes of TuneWebOutput until the next
 * TuneWebProgram or TuneWebWavStart. */
#ifndef TUNE_WEB_API_H
#define TUNE_WEB_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the player alone ------------------------------------------------------ */

/* Levels in 1/1000 of the most one channel can contribute (a full-scale
 * sample at volume 64), for each channel of the song loaded offline: the
 * loudest sample point it played in the last `frames` frames, scaled by its
 * volume; 0 for a silent channel or while stopped. Writes one level for each
 * channel into `levels` (room for 32) and returns the channel count, or 0
 * when no song is loaded. */
uint32_t TuneWebLevels(uint16_t* levels, uint32_t frames);

/* ---- with the converters ------------------------------------------------- */

/* Reads a file given to the page: packed data, a module image, an XM or a MOD
 * file, recognised by its content, unpacked or converted, and checked.
 * Returns 0 when it can be played, -1 when it is refused; then TuneWebError
 * is one line naming the file (`name`) and the problem, as `tune` says it.
 * Until the next call, the functions below describe the song. */
int32_t TuneWebOpen(const char* name, const uint8_t* data, size_t size);

/* The refusal of the latest TuneWebOpen, "" after a success. */
const char* TuneWebError(void);

/* What the conversion could not express, one line per kind, each ending in
 * "\n"; "" when nothing was lost or nothing was converted. */
const char* TuneWebWarnings(void);

/* The checked module image of the song, ready for TuneLoad in a copy of the
 * caller's (loading decodes it in place). */
const uint8_t* TuneWebImage(void);
size_t TuneWebImageSize(void);

/* The song as one JSON object: "kind" ("packed data", "module image", "XM",
 * "MOD"), "title", "tracker", "channels", "songLength", "restart", "speed",
 * "tempo", "orders" (the pattern of each order position), "patternRows" (the
 * rows of each pattern), "frames" (its length at 44100 Hz, once through),
 * "ends" (false: still playing after 30 minutes), "orderFrames" (the
 * frame at which each order position is first reached, -1 for one the song
 * skips), "instruments" (each {"name", "samples": their names}) and the
 * conversion's "warnings", "rewrites" and "adjustments" (lists of lines). */
const char* TuneWebSongJson(void);

/* ---- the files made from the song --------------------------------------- */

/* The Windows program that plays the song of the latest TuneWebOpen:
 * `program` (a tunedemo.exe of `size` bytes) with that song packed into its
 * ".song" section, the bytes that `tune program FILE --program PROGRAM`
 * writes. Returns 0, the program then in TuneWebOutput; -1 when it is
 * refused, TuneWebError then one line naming `programName` and the problem,
 * as `tune program` says it. */
int32_t TuneWebProgram(const char* programName, const uint8_t* program, size_t size);

/* A WAV file of the song of the latest TuneWebOpen, the bytes that `tune
 * render FILE --seconds S --order K -o x.wav` writes (the song once through,
 * as without --seconds, when `seconds` is negative), rendered in steps so
 * that the caller can show its progress. TuneWebWavStart returns the frames
 * it expects to render, or -1 when it is refused (TuneWebError says why).
 * TuneWebWavStep renders up to `passes` passes of at most 16376 frames; it
 * returns 0 while there is more, 1 when the file is complete in
 * TuneWebOutput, 2 when complete but stopped at 30 minutes because the song
 * did not end, -1 when nothing is being rendered. TuneWebWavFrames: the
 * frames rendered so far. */
int32_t TuneWebWavStart(double seconds, uint32_t order);
int32_t TuneWebWavStep(uint32_t passes);
uint32_t TuneWebWavFrames(void);

/* The latest file made: a program or a WAV file. */
const uint8_t* TuneWebOutput(void);
size_t TuneWebOutputSize(void);

/* The rows of pattern `pattern` in tracker notation, one line each, the
 * channels' cells ("C-4 01 40 A0F") separated by one space; "" for a pattern
 * that does not exist. */
const char* TuneWebPatternText(uint32_t pattern);

#ifdef __cplusplus
}
#endif

#endif /* TUNE_WEB_API_H */
