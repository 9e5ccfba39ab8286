/* web_api.h: what the web page and web/tune.js need of the engine beyond
 * tune/player.h and tune/xm.h. Exported from the WebAssembly builds, called
 * from JavaScript; nothing here changes what the engine renders.
 *
 * tune-player.wasm (the player alone) has the offline part of tune/player.h
 * (checking, unpacking, TuneLoad, TuneRender and the controls) and
 * TuneWebLevels.
 * tune.wasm has those, tune/xm.h and the rest of this header. Every text
 * returned stays valid until the next call of the same group (TuneWebOpen,
 * or TuneWebPatternText). */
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
 * "ends" (false: still playing after 30 minutes) and "orderFrames" (the
 * frame at which each order position is first reached, -1 for one the song
 * skips). */
const char* TuneWebSongJson(void);

/* The rows of pattern `pattern` in tracker notation, one line each, the
 * channels' cells ("C-4 01 40 A0F") separated by one space; "" for a pattern
 * that does not exist. */
const char* TuneWebPatternText(uint32_t pattern);

#ifdef __cplusplus
}
#endif

#endif /* TUNE_WEB_API_H */
