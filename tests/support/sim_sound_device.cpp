/*
 * Implements a scripted sound backend as a table of free functions that share one mutex-guarded
 * SimState. Each backend call checks its object against the live set, takes its result from the
 * failure script (Ok when nothing matches), does its simulated work on a SimBuffer's bytes, and
 * appends a SimCall to the log while waking the condition variable. GetPosition blocks on that
 * condition variable until a queued position, free running or a scripted failure lets it answer.
 * That lets a test step the streaming thread with QueuePosition and WaitIdle. Reset, Fail,
 * SlowRestore, QueuePosition and FreeRun write the script, and Calls, Ops, Buffer, Misuse and
 * LiveObjects read the outcome.
 */
#include "tests/support/sim_sound_device.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "module/pitch.h"

namespace tune::sim {

namespace {

// Only the address matters; it is what the live set tracks.
struct SimDevice : SoundDevice {};

// Primary and stream buffers have the same storage. The primary flag only makes StreamOf refuse
// stream operations on a primary buffer.
struct SimBuffer : SoundBuffer {
  bool primary = false;
  std::array<uint8_t, kSoundBufferBytes> bytes{};
};

// One script entry. times counts down on each matching call, and kForever never counts down.
struct Failure {
  SimOp op;
  SoundResult result;
  uint32_t times;
};

struct SimState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SimCall> calls;
  std::vector<std::string> misuse;
  std::vector<Failure> failures;
  // Queued answers are used first, front first, before any free-run answer.
  std::deque<uint32_t> positions;
  bool freeRun = false;
  uint32_t freePosition = 0;
  uint32_t freeStep = 0;
  bool waiting = false;  // the position query waits for an answer
  std::chrono::milliseconds restoreDelay{0};
  // Holds the addresses of created objects that have not been released; LiveObjects reports its
  // size.
  std::set<const void*> live;
  SimBuffer* stream = nullptr;  // the live stream buffer
  // The latest lock, to check the unlock against it.
  bool locked = false;
  bool lockedEntire = false;
  uint8_t* lockPtr1 = nullptr;
  uint32_t lockBytes1 = 0;
  uint8_t* lockPtr2 = nullptr;
  uint32_t lockBytes2 = 0;
};

// A function-local static, so every thread and every test shares this one state, built on first
// use.
SimState& State() {
  static SimState state;
  return state;
}

// The scripted answer for one call of `op`, consuming one failure.
SoundResult Scripted(SimState& s, SimOp op) {
  // The first matching entry in insertion order wins. After Fail(Lock, Failed, 2) and Fail(Lock,
  // BufferLost), the first two Lock calls fail, the third answers BufferLost and the fourth
  // answers Ok. The function returns right after the erase, so the invalidated iterator is never
  // used again.
  for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
    if (it->op != op) continue;
    const SoundResult result = it->result;
    if (it->times != kForever && --it->times == 0) s.failures.erase(it);
    return result;
  }
  return SoundResult::Ok;
}

// This lets a scripted position failure end GetPosition's wait as well.
bool HasFailure(const SimState& s, SimOp op) {
  return std::any_of(s.failures.begin(), s.failures.end(),
                     [op](const Failure& f) { return f.op == op; });
}

void Log(SimState& s, SimOp op, SoundResult result, uint32_t offset = 0, uint32_t bytes = 0,
         const void* window = nullptr) {
  s.calls.push_back(SimCall{op, result, offset, bytes, window});
  // Every logged call wakes waiters, so GetPosition and WaitIdle check their conditions again.
  s.changed.notify_all();
}

// A null or unknown object is noted as misuse. Because releases remove objects from live, a double
// release or a call after release lands here too.
bool Alive(SimState& s, const void* object, const char* what) {
  if (object != nullptr && s.live.count(object)) return true;
  s.misuse.push_back(std::string(what) + " on a released or unknown object");
  return false;
}

// Returns null, noting misuse, for a dead object or for the primary buffer.
SimBuffer* StreamOf(SimState& s, SoundBuffer* buffer, const char* what) {
  if (!Alive(s, buffer, what)) return nullptr;
  SimBuffer* b = static_cast<SimBuffer*>(buffer);
  if (b->primary) {
    s.misuse.push_back(std::string(what) + " on the primary buffer");
    return nullptr;
  }
  return b;
}

SoundResult CreateDevice(SoundDevice** device) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  *device = nullptr;
  // The script is read before anything is created, so a scripted failure leaves *device null and
  // creates no object.
  const SoundResult r = Scripted(s, SimOp::CreateDevice);
  if (r == SoundResult::Ok) {
    *device = new SimDevice;
    s.live.insert(*device);
  }
  Log(s, SimOp::CreateDevice, r);
  return r;
}

SoundResult SetCooperativeLevel(SoundDevice* device, void* window) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!Alive(s, device, "SetCooperativeLevel")) return SoundResult::Failed;
  const SoundResult r = Scripted(s, SimOp::SetCooperativeLevel);
  Log(s, SimOp::SetCooperativeLevel, r, 0, 0, window);
  return r;
}

SoundResult CreateBuffer(SoundDevice* device, const SoundBufferDescription& description,
                         SoundBuffer** buffer) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  *buffer = nullptr;
  if (!Alive(s, device, "CreateBuffer")) return SoundResult::Failed;
  // Primary and stream creation are separate operations, so a script can fail either one alone.
  const bool primary = (description.flags & kBufferPrimary) != 0;
  const SimOp op = primary ? SimOp::CreatePrimary : SimOp::CreateStream;
  SoundResult r = Scripted(s, op);
  // Only checked when the script says Ok. A stream buffer must be kSoundBufferBytes long, at
  // kOutputRate, stereo and 16-bit; anything else is noted and fails.
  if (r == SoundResult::Ok && !primary &&
      (description.bytes != kSoundBufferBytes || description.format == nullptr ||
       description.format->samplesPerSec != kOutputRate || description.format->channels != 2 ||
       description.format->bitsPerSample != 16)) {
    s.misuse.push_back("stream buffer with an unexpected description");
    r = SoundResult::Failed;
  }
  if (r == SoundResult::Ok) {
    SimBuffer* b = new SimBuffer;
    b->primary = primary;
    // Bytes the code under test never writes keep kFreshByte, so a test can tell them apart.
    b->bytes.fill(kFreshByte);
    s.live.insert(b);
    // The newest stream buffer becomes the one that Buffer() copies.
    if (!primary) s.stream = b;
    *buffer = b;
  }
  Log(s, op, r, 0, description.bytes);
  return r;
}

SoundResult SetFormat(SoundBuffer* primary, const WaveFormat& format) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!Alive(s, primary, "SetFormat")) return SoundResult::Failed;
  const SoundResult r = Scripted(s, SimOp::SetFormat);
  // For this call the log's offset and bytes fields carry the sample rate and the bits per sample.
  Log(s, SimOp::SetFormat, r, format.samplesPerSec, format.bitsPerSample);
  return r;
}

SoundResult Play(SoundBuffer* buffer) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!StreamOf(s, buffer, "Play")) return SoundResult::Failed;
  const SoundResult r = Scripted(s, SimOp::Play);
  Log(s, SimOp::Play, r);
  return r;
}

SoundResult GetPosition(SoundBuffer* buffer, uint32_t* playCursor) {
  SimState& s = State();
  std::unique_lock lock(s.mutex);
  if (!StreamOf(s, buffer, "GetPosition")) return SoundResult::Failed;
  // waiting is set, and waiters are woken, before blocking, so WaitIdle can see that the thread
  // has parked here.
  s.waiting = true;
  s.changed.notify_all();
  // The wait gives up after 20 seconds. A timeout is noted as misuse, but the call still answers,
  // with the free-run position.
  const bool answered = s.changed.wait_for(lock, std::chrono::seconds(20), [&] {
    return !s.positions.empty() || s.freeRun || HasFailure(s, SimOp::Position);
  });
  s.waiting = false;
  if (!answered) s.misuse.push_back("position query left waiting");
  // A scripted failure is used up only after the wait, so a script added while the thread waits
  // applies to this query.
  SoundResult r = Scripted(s, SimOp::Position);
  uint32_t position = 0;
  if (r == SoundResult::Ok) {
    if (!s.positions.empty()) {
      position = s.positions.front();
      s.positions.pop_front();
    } else {
      // If nothing is queued, the answer is the free-run position, which then moves on by
      // freeStep, masked with kSoundBufferBytes - 1.
      position = s.freePosition;
      s.freePosition = (s.freePosition + s.freeStep) & (kSoundBufferBytes - 1);
    }
    *playCursor = position;
  }
  // The position goes into the log's offset field; it is 0 on failure.
  Log(s, SimOp::Position, r, position);
  return r;
}

SoundResult Lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t** ptr1,
                 uint32_t* bytes1, uint8_t** ptr2, uint32_t* bytes2, uint32_t flags) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  *ptr1 = nullptr;
  *ptr2 = nullptr;
  *bytes1 = 0;
  *bytes2 = 0;
  SimBuffer* b = StreamOf(s, buffer, "Lock");
  if (b == nullptr) return SoundResult::Failed;
  const bool entire = (flags & kLockEntireBuffer) != 0;
  const SimOp op = entire ? SimOp::LockEntire : SimOp::Lock;
  // A second Lock before Unlock is noted but still goes ahead.
  if (s.locked) s.misuse.push_back("Lock while locked");
  SoundResult r = Scripted(s, op);
  // An entire-buffer lock ignores the offset and length it was given.
  if (entire) {
    offset = 0;
    bytes = kSoundBufferBytes;
  }
  if (r == SoundResult::Ok && (offset >= kSoundBufferBytes || bytes > kSoundBufferBytes)) {
    s.misuse.push_back("Lock outside the buffer");
    r = SoundResult::Failed;
  }
  // The buffer acts as a ring. For offset = size - 100 and bytes = 300, the first piece holds the
  // last 100 bytes and the second the first 200. A zero-length lock gives null pieces.
  if (r == SoundResult::Ok && bytes > 0) {
    const uint32_t first = std::min(bytes, kSoundBufferBytes - offset);
    *ptr1 = b->bytes.data() + offset;
    *bytes1 = first;
    if (bytes > first) {
      *ptr2 = b->bytes.data();
      *bytes2 = bytes - first;
    }
  }
  // This is recorded even on failure. locked becomes false and the pieces are null, so an Unlock
  // with null pieces matches.
  s.locked = r == SoundResult::Ok;
  s.lockedEntire = entire;
  s.lockPtr1 = *ptr1;
  s.lockBytes1 = *bytes1;
  s.lockPtr2 = *ptr2;
  s.lockBytes2 = *bytes2;
  Log(s, op, r, offset, bytes);
  return r;
}

SoundResult Unlock(SoundBuffer* buffer, uint8_t* ptr1, uint32_t bytes1, uint8_t* ptr2,
                   uint32_t bytes2) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!StreamOf(s, buffer, "Unlock")) return SoundResult::Failed;
  // After a failed Lock the pieces are null, and unlocking them is harmless.
  if (!s.locked && (ptr1 != nullptr || ptr2 != nullptr)) s.misuse.push_back("Unlock without Lock");
  // The pieces must match the latest Lock exactly, both pointers and lengths.
  if (ptr1 != s.lockPtr1 || bytes1 != s.lockBytes1 || ptr2 != s.lockPtr2 || bytes2 != s.lockBytes2)
    s.misuse.push_back("Unlock of other pieces than those locked");
  // The kind of the latest lock decides the logged op, so a LockEntire is always paired with an
  // UnlockEntire.
  const SimOp op = s.lockedEntire ? SimOp::UnlockEntire : SimOp::Unlock;
  // The lock is cleared before the script is read, so even a failing Unlock ends it.
  s.locked = false;
  const SoundResult r = Scripted(s, op);
  Log(s, op, r, 0, bytes1 + bytes2);
  return r;
}

SoundResult Restore(SoundBuffer* buffer) {
  SimState& s = State();
  std::chrono::milliseconds delay;
  {
    // The delay is read under the mutex, and the sleep happens without it, so other calls and test
    // queries can go on meanwhile. The buffer is checked only after the sleep, so a release during
    // the sleep shows as misuse.
    std::lock_guard lock(s.mutex);
    delay = s.restoreDelay;
  }
  // The device takes its time; meanwhile the other thread may go on.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard lock(s.mutex);
  if (!StreamOf(s, buffer, "Restore")) return SoundResult::Failed;
  const SoundResult r = Scripted(s, SimOp::Restore);
  Log(s, SimOp::Restore, r);
  return r;
}

void ReleaseBuffer(SoundBuffer* buffer) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!Alive(s, buffer, "ReleaseBuffer")) return;
  SimBuffer* b = static_cast<SimBuffer*>(buffer);
  // The object leaves live before it is deleted, so a second release is caught as misuse by Alive.
  // Clearing stream makes Buffer() return an empty copy.
  s.live.erase(b);
  if (s.stream == b) s.stream = nullptr;
  Log(s, b->primary ? SimOp::ReleasePrimary : SimOp::ReleaseStream, SoundResult::Ok);
  delete b;
}

void ReleaseDevice(SoundDevice* device) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  if (!Alive(s, device, "ReleaseDevice")) return;
  s.live.erase(device);
  Log(s, SimOp::ReleaseDevice, SoundResult::Ok);
  delete static_cast<SimDevice*>(device);
}

const char* LastError() { return "simulated failure"; }

// Aggregate initialisation, so the entries must follow SoundBackend's field order.
const SoundBackend kSimBackend = {
    CreateDevice, SetCooperativeLevel, CreateBuffer, SetFormat,    Play,          GetPosition, Lock,
    Unlock,       Restore,             ReleaseBuffer, ReleaseDevice, LastError,
};

}  // namespace

const SoundBackend& SimSoundBackend() { return kSimBackend; }

// Live objects are forgotten, not deleted. Waking waiters makes a blocked position query check
// again; after a reset it keeps waiting until a new answer comes.
void Reset() {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.misuse.clear();
  s.failures.clear();
  s.positions.clear();
  s.freeRun = false;
  s.freePosition = 0;
  s.freeStep = 0;
  s.restoreDelay = std::chrono::milliseconds{0};
  s.live.clear();
  s.stream = nullptr;
  s.locked = false;
  s.changed.notify_all();
}

void Fail(SimOp op, SoundResult result, uint32_t times) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  // New entries go to the end, so older entries for the same op are used first.
  s.failures.push_back(Failure{op, result, times});
  s.changed.notify_all();
}

void SlowRestore(std::chrono::milliseconds delay) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  s.restoreDelay = delay;
}

void QueuePosition(uint32_t position) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  s.positions.push_back(position);
  s.changed.notify_all();
}

void FreeRun(uint32_t position, uint32_t step) {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  s.freeRun = true;
  s.freePosition = position;
  s.freeStep = step;
  s.changed.notify_all();
}

// True once the streaming thread is parked in GetPosition with no queued answer left. Queued
// answers are taken under the mutex, so this means each one has been used.
bool WaitIdle(std::chrono::milliseconds limit) {
  SimState& s = State();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, limit, [&] { return s.waiting && s.positions.empty(); });
}

std::vector<SimCall> Calls() {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

std::vector<SimOp> Ops() {
  std::vector<SimOp> ops;
  for (const SimCall& c : Calls()) ops.push_back(c.op);
  return ops;
}

std::vector<uint8_t> Buffer() {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  // Without a live stream buffer, the copy is empty.
  if (s.stream == nullptr) return {};
  return std::vector<uint8_t>(s.stream->bytes.begin(), s.stream->bytes.end());
}

std::vector<std::string> Misuse() {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  return s.misuse;
}

int LiveObjects() {
  SimState& s = State();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.live.size());
}

}  // namespace tune::sim
