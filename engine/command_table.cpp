// The command table: 52 effect numbers and 16 volume-column commands, each
// with one handler for the row tick (from the cell) and one for every tick.
#include "engine/commands.h"

namespace tune {

void NoCommand(PlayerState&, ChannelState&) {}

// The bound comes from the declaration: one entry too many does not
// compile, and a missing one would be left null (a test checks for that).
const CommandHandler CommandTable[] = {
    // 0..51: effects on the row tick, indexed by effect number.
    ArpeggioSetup,     // 0   0  arpeggio
    PortaUpSetup,      // 1   1  portamento up
    PortaDownSetup,    // 2   2  portamento down
    TonePortaSetup,    // 3   3  tone portamento
    VibratoSetup,      // 4   4  vibrato
    VolumeSlideSetup,  // 5   5  tone portamento and volume slide
    VolumeSlideSetup,  // 6   6  vibrato and volume slide
    TremoloSetup,      // 7   7  tremolo
    SetPanning,        // 8   8  set panning
    NoCommand,         // 9   9  sample offset (TriggerNote)
    VolumeSlideSetup,  // 10  A  volume slide
    PositionJump,      // 11  B  position jump
    SetVolume,         // 12  C  set volume
    PatternBreak,      // 13  D  pattern break
    NoCommand,         // 14  E
    SetSpeedTempo,     // 15  F  speed or tempo
    SetGlobalVolume,   // 16  G  global volume
    GlobalSlideSetup,  // 17  H  global volume slide
    NoCommand,         // 18  I
    NoCommand,         // 19  J
    CommandTickSetup,  // 20  K  key off (K00 in TriggerNote)
    EnvelopePosition,  // 21  L  envelope position
    NoCommand,         // 22  M
    NoCommand,         // 23  N
    NoCommand,         // 24  O
    PanningSlideSetup, // 25  P  panning slide
    NoCommand,         // 26  Q
    RetrigSetup,       // 27  R  multi retrigger
    Sync,              // 28  S  sync
    TremorSetup,       // 29  T  tremor
    NoCommand,         // 30  U
    NoCommand,         // 31  V
    Sync,              // 32  W  sync
    ExtraFinePorta,    // 33  X  extra-fine portamento
    NoCommand,         // 34  Y
    NoCommand,         // 35  Z
    NoCommand,         // 36  E0
    FinePortaUp,       // 37  E1 fine portamento up
    FinePortaDown,     // 38  E2 fine portamento down
    GlissandoControl,  // 39  E3 glissando control
    VibratoWaveform,   // 40  E4 vibrato waveform
    NoCommand,         // 41  E5
    PatternLoop,       // 42  E6 pattern loop
    TremoloWaveform,   // 43  E7 tremolo waveform
    SetCoarsePanning,  // 44  E8 coarse panning
    CommandTickSetup,  // 45  E9 retrigger
    FineVolumeUp,      // 46  EA fine volume slide up
    FineVolumeDown,    // 47  EB fine volume slide down
    CommandTickSetup,  // 48  EC note cut
    CommandTickSetup,  // 49  ED note delay (the note waits in TriggerNote)
    PatternDelay,      // 50  EE pattern delay
    Sync,              // 51  EF sync

    // 52..103: effects on every tick, indexed by 52 + the channel's effect.
    Arpeggio,              // 0
    PortaUp,               // 1
    PortaDown,             // 2
    TonePorta,             // 3
    Vibrato,               // 4
    TonePortaVolumeSlide,  // 5
    VibratoVolumeSlide,    // 6
    Tremolo,               // 7
    NoCommand,             // 8
    NoCommand,             // 9
    VolumeSlide,           // A
    NoCommand,             // B
    NoCommand,             // C
    NoCommand,             // D
    NoCommand,             // E
    NoCommand,             // F
    NoCommand,             // G
    GlobalVolumeSlide,     // H
    NoCommand,             // I
    NoCommand,             // J
    KeyOffAtTick,          // K
    NoCommand,             // L
    NoCommand,             // M
    NoCommand,             // N
    NoCommand,             // O
    PanningSlide,          // P
    NoCommand,             // Q
    MultiRetrig,           // R
    NoCommand,             // S
    Tremor,                // T
    NoCommand,             // U
    NoCommand,             // V
    NoCommand,             // W
    NoCommand,             // X
    NoCommand,             // Y
    NoCommand,             // Z
    NoCommand,             // E0
    NoCommand,             // E1
    NoCommand,             // E2
    NoCommand,             // E3
    NoCommand,             // E4
    NoCommand,             // E5
    NoCommand,             // E6
    NoCommand,             // E7
    NoCommand,             // E8
    Retrigger,             // E9
    NoCommand,             // EA
    NoCommand,             // EB
    NoteCut,               // EC
    NoteDelay,             // ED
    NoCommand,             // EE
    NoCommand,             // EF

    // 104..119: volume column on the row tick, indexed by the high nibble.
    NoCommand,           // 0 none
    ColumnSetVolume,     // 1 volume x
    ColumnSetVolume,     // 2 volume 16 + x
    ColumnSetVolume,     // 3 volume 32 + x
    ColumnSetVolume,     // 4 volume 48 + x
    ColumnSetVolume,     // 5 volume 64
    ColumnSlideSetup,    // 6 slide down
    ColumnSlideSetup,    // 7 slide up
    ColumnFineDown,      // 8 fine slide down
    ColumnFineUp,        // 9 fine slide up
    ColumnVibratoSpeed,  // A vibrato speed
    ColumnVibratoDepth,  // B vibrato
    ColumnSetPanning,    // C panning
    ColumnSlideSetup,    // D panning slide left
    ColumnSlideSetup,    // E panning slide right
    ColumnPortaSpeed,    // F tone portamento

    // 120..135: volume column on every tick, indexed by volumeCommand.
    NoCommand,        // 0
    NoCommand,        // 1
    NoCommand,        // 2
    NoCommand,        // 3
    NoCommand,        // 4
    NoCommand,        // 5
    ColumnSlideDown,  // 6
    ColumnSlideUp,    // 7
    NoCommand,        // 8
    NoCommand,        // 9
    NoCommand,        // A
    Vibrato,          // B
    NoCommand,        // C
    ColumnPanLeft,    // D
    ColumnPanRight,   // E
    TonePorta,        // F
};

void RunCommand(PlayerState& state, ChannelState& channel, uint32_t index) {
  CommandTable[index](state, channel);
}

}  // namespace tune
