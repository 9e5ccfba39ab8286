/* tune/player.h: the tunedemo engine as a library. It plays one module image
 * (the engine's own song format, made from XM files by tune/xm.h or by
 * `tune convert`) either through the sound device, on a streaming thread of
 * its own, or offline into a buffer of the caller's.
 *
 * Sound: TUNE_OUTPUT_RATE (44100) frames per second, 16-bit signed,
 * stereo. A frame is two samples, left first. Every output sample is the sum
 * of all channels clamped to -32500..32500.
 *
 * One engine per process. It plays one song at a time, either on the device
 * (TuneInit .. TuneShutdown) or offline (TuneLoad .. TuneUnload), not both at
 * once. Nothing is allocated while it plays, and nothing here prints.
 *
 * Threads. "Main thread" below means whichever one thread of the host opens
 * and closes the player; the streaming thread is the engine's own.
 *   - TuneInit, TuneShutdown, TuneLoad, TuneUnload: the main thread only,
 *     never two at once, never from the sync callback.
 *   - TunePlay, TuneStop, TuneSetVolume, TuneGetPosition, TuneGetSyncValue,
 *     TuneSetSyncCallback: from any thread, the sync callback included.
 *     Before the first TuneInit or TuneLoad, and after TuneUnload, they do
 *     nothing (the queries return 0); after TuneShutdown they still reach
 *     the song that was played, which nothing renders any more.
 *   - TuneRender: one thread at a time, while a song is loaded offline; not
 *     from the sync callback.
 *   - TuneSeekOrder, TuneSeekFrame: the main thread only, not from the sync
 *     callback; on the device they may run while the song plays (it plays
 *     on until the seek takes over). They allocate working memory (about
 *     50 KB) for the time of the call.
 *   - TuneCheckImage, TunePackedSize, TuneUnpack, TuneVolumeFromPercent,
 *     TuneDeviceError: any thread, any time; they touch no engine state
 *     (TuneDeviceError reads what the latest TuneInit left).
 *
 * The sync callback runs on the thread that renders (the streaming thread, or
 * the caller of TuneRender), in the middle of a tick, while the engine holds
 * its render lock: keep it short, and do not wait in it for another thread
 * that calls into the engine.
 */
#ifndef TUNE_PLAYER_H
#define TUNE_PLAYER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames per second of everything the engine plays or renders. */
#define TUNE_OUTPUT_RATE 44100

/* Called by the sync commands of a song (effects S, W and EF) with the
 * command's parameter, 0..255. */
typedef void (*TuneSyncCallback)(uint32_t value);

/* ---- checking and unpacking data from outside ----------------------------
 * A module image from outside must pass TuneCheckImage before TuneInit or
 * TuneLoad: those two trust their image, and a damaged one can make the
 * engine read outside it. */

/* Checks every rule the engine relies on for an image of `size` bytes.
 * Returns 0 when the image can be played, -1 when not; then, if `problem` is
 * not NULL, writes one line naming the first broken rule there (at most
 * problemSize bytes, always terminated). The image is not changed. */
int32_t TuneCheckImage(const uint8_t* image, size_t size, char* problem, size_t problemSize);

/* The size in bytes that packed data unpacks to, read from its 10-byte
 * header ("QV", size, checksum); 0 when `size` is below 10 or the data does
 * not begin with "QV". Use it to size the buffer for TuneUnpack. */
uint32_t TunePackedSize(const uint8_t* packed, size_t size);

/* Unpacks `packedSize` bytes of packed data into `out`, which holds
 * `capacity` bytes. Every read and write is bounded: damaged data is refused,
 * never followed outside either buffer. Returns the number of bytes
 * written, exactly TunePackedSize(packed, packedSize), or 0 when the data is
 * refused; then, if `problem` is not NULL, one line says why. The unpacked
 * bytes still have to pass TuneCheckImage before they are played. */
uint32_t TuneUnpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t capacity,
                    char* problem, size_t problemSize);

/* ---- playing through the sound device -------------------------------------- */

/* Loads `image` and starts the sound device and the streaming thread, which
 * renders silence until TunePlay. `window` is the window on whose behalf the
 * device is opened on Windows; elsewhere it is ignored (pass NULL). The
 * image must have passed TuneCheckImage; it must be writable (the engine
 * decodes its sample data in place, once) and stay alive and unmoved until
 * TuneShutdown has returned. Returns 0 on success and -1 on failure: the
 * image is not a module image, the device cannot be opened (see
 * TuneDeviceError), or a song is loaded offline. A failed TuneInit has
 * released everything it took. */
int32_t TuneInit(void* window, uint8_t* image);

/* Stops the streaming thread (waiting for it at most one second) and
 * releases the device. Calling it again, or without TuneInit, does nothing.
 * The image may be freed once it has returned. */
void TuneShutdown(void);

/* Why the latest TuneInit could not open the device, one line for a person to
 * read; "" when it did not fail at the device. Never NULL. */
const char* TuneDeviceError(void);

/* ---- control (any thread, the sync callback included) -------------------- */

/* Starts playback at order position `order` (0 is the song's start; an order
 * at or beyond the song's length starts at its restart position): every
 * channel is reset, and the song's speed, tempo and global volume are set
 * again. Ignored while playing: a restart is TuneStop, then TunePlay. Called
 * from the sync callback, the restart takes effect at the end of the tick
 * under way. 0xFFFFFFFF is ignored. */
void TunePlay(uint32_t order);

/* Stops playback: the engine renders silence from the next render call on
 * (the call under way finishes with music). Does nothing when stopped. */
void TuneStop(void);

/* Sets the master volume, 0..64 (64 = full, the start value), heard from the
 * next tick. Values above 64 are stored as they are and make channels with an
 * instrument louder. For a scale of percent, see TuneVolumeFromPercent. */
void TuneSetVolume(uint8_t volume);

/* The master volume for `percent` on a scale 0..100: percent / 1.5625,
 * truncated (100 gives 64, 50 gives 32). Above 100 gives 64. */
uint8_t TuneVolumeFromPercent(uint32_t percent);

/* The playing position: (order & 255) << 8 | (row & 255); bits 16..31 are 0.
 * Right after TunePlay(n) it reports order n and row 0. A position read while
 * a new row starts may pair the new order with the old row. */
uint32_t TuneGetPosition(void);

/* The parameter of the latest sync command, 0..255; 0 after TunePlay. */
uint32_t TuneGetSyncValue(void);

/* Installs the function the sync commands call (NULL removes it). The
 * callback survives TunePlay and TuneStop; TuneInit and TuneLoad remove it. */
void TuneSetSyncCallback(TuneSyncCallback callback);

/* ---- seeking (the main thread) ---------------------------------------------
 * A seek brings the song to a point with the state it has there when played
 * from its start: speed, tempo, global volume, the channels' instruments,
 * notes, effect memories and envelopes, and their samples' positions. The
 * song is played silently to that point (the sequencer runs and the
 * channels' sample positions move on, with no mixing: far faster than real
 * time), so the frames after a seek are those of the song played through from its
 * start. The song plays on from the point, even if it was stopped; the
 * master volume and the sync callback stay. The song's start is order 0 and
 * a song played from there ends as `tune render` ends it: at the first row
 * that comes back to a place it has played, or at the step past the last
 * order; a seek looks at most 30 minutes in. */

/* Seeks to where the song first reaches order position `order` (at the row
 * it enters there, row 0 unless a jump leads into the middle). Returns 0 when
 * done; 1 when the song, played from its start, never reaches `order` before
 * it ends: then playback starts at `order` with the song's initial speed,
 * tempo and global volume, as TuneStop then TunePlay(order) would; -1,
 * changing nothing, when `order` is at or beyond the song's length or no
 * song is loaded. */
int32_t TuneSeekOrder(uint32_t order);

/* Seeks to `frame` frames (TUNE_OUTPUT_RATE a second) after the song's
 * start. Returns 0 when done; -1, changing nothing, when the song ends at or
 * before that frame, the frame lies past 30 minutes, or no song is loaded. */
int32_t TuneSeekFrame(uint32_t frame);

/* ---- rendering offline, without a device ----------------------------------- */

/* Loads `image` for TuneRender, with no device and no thread; playback is
 * stopped until TunePlay. The image rules of TuneInit apply, until
 * TuneUnload. Returns 0 on success, -1 when the image is not a module image
 * or the player is open on the device. Loading again replaces the song. */
int32_t TuneLoad(uint8_t* image);

/* Renders the next `count` frames into `frames` (2 x count samples, left
 * first) exactly as the device would receive them, ticking the song on.
 * While stopped the frames are silent. Returns the number of frames written:
 * `count`, or 0 when no song is loaded offline. */
uint32_t TuneRender(int16_t* frames, uint32_t count);

/* Forgets the offline song; its image may be freed afterwards. */
void TuneUnload(void);

#ifdef __cplusplus
}
#endif

#endif /* TUNE_PLAYER_H */
