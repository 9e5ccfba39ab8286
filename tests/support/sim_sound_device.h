// A simulated sound device for tests: a script decides the play positions it
// reports, when its buffer is lost and which calls fail; it logs every call
// and notes any misuse (a call on a released or unknown object, a double
// release, an unlock that does not match the lock).
//
// The position query waits until the script queues an answer (or the device
// is set to free-run), so a test steps the streaming thread one pass at a
// time and reads the buffer while the thread waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace tune::sim {

enum class SimOp : uint8_t {
  CreateDevice,
  SetCooperativeLevel,
  CreatePrimary,
  CreateStream,
  SetFormat,
  LockEntire,    // Lock with kLockEntireBuffer
  UnlockEntire,  // the Unlock that follows it
  Play,
  Position,
  Lock,
  Unlock,
  Restore,
  ReleaseStream,
  ReleasePrimary,
  ReleaseDevice,
};

struct SimCall {
  SimOp op;
  SoundResult result;
  uint32_t offset;       // Lock: offset; Position: the position reported
  uint32_t bytes;        // Lock: length; Unlock: bytes1 + bytes2
  const void* window;    // SetCooperativeLevel: the window
};

inline constexpr uint32_t kForever = 0xFFFFFFFFu;
// The byte a new stream buffer is filled with, so that a test can see what
// was written.
inline constexpr uint8_t kFreshByte = 0x5A;

const SoundBackend& SimSoundBackend();

// No objects, an empty log and script, every call succeeds, gated positions.
// Objects still alive are forgotten (not freed).
void Reset();

// The next `times` calls of `op` answer `result` (Failed or BufferLost).
void Fail(SimOp op, SoundResult result, uint32_t times = 1);

// Every Restore from now on takes `delay` before it answers.
void SlowRestore(std::chrono::milliseconds delay);

// Queues one answer for the position query.
void QueuePosition(uint32_t position);

// From now on the position query answers without waiting whenever no answer
// is queued: `position` first, then `step` bytes further on each time.
void FreeRun(uint32_t position, uint32_t step = 0);

// Waits until the streaming thread waits at the position query with nothing
// queued (every queued answer used and its pass finished). False on timeout.
bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

std::vector<SimCall> Calls();
std::vector<SimOp> Ops();  // Calls() without the details
// A copy of the stream buffer; take it only while the thread is idle.
std::vector<uint8_t> Buffer();
std::vector<std::string> Misuse();
// Objects created and not yet released.
int LiveObjects();

}  // namespace tune::sim
