// The presets and the reasons for their values. Defaults they depart from, for reference: input gain
// -6.02 dB, surround level 60 %, center shelf 50 %, presence 30 %, shelf 40 %, space 80 %, bass
// enhancers on with the front one at 150 Hz and 30 %, limiter depth 75 % (a floor of -7.2 dB).
#include "orla/presets.h"

#include <iterator>

#include "orla/orla.h"

namespace orla {
namespace {

constexpr PresetValue kFilmHeadphones[] = {
    {ORLA_PARAM_OUTPUT_MODE, 1},  // headphones
    // Dense action scenes come out of the network about 5 dB above their input at the default gain;
    // 3 dB more headroom keeps most film peaks below full scale and dialogue at a usable level.
    {ORLA_PARAM_INPUT_GAIN, -9},
    // Ambience and effects carry a film's envelopment; folded into two ear channels they lose weight
    // against the fronts, so the surround feeds get a little more.
    {ORLA_PARAM_SURROUND_LEVEL, 70},
    // The center shelf lifts the dialogue channel above about 700 Hz, where intelligibility lives.
    {ORLA_PARAM_CENTER_SHELF_LEVEL, 60},
    // Headphones play low bass themselves: a 60 Hz corner adds weight without the 150 Hz default's
    // boom, which is meant for small loudspeakers.
    {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 1},
};

constexpr PresetValue kMusicSpeakers[] = {
    {ORLA_PARAM_OUTPUT_MODE, 0},   // speakers
    {ORLA_PARAM_SPATIAL_MODE, 0},  // mid/side: cross-feed is for headphones, loudspeakers cross-feed in the room
    // Commercial stereo mixes are already wide; the default 80 % widens further and thins the phantom
    // center between two loudspeakers.
    {ORLA_PARAM_SPATIAL_SPACE_LEVEL, 60},
    // A mastered record's tonal balance was set by its engineer: gentler lifts than the defaults.
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 20},
    {ORLA_PARAM_STEREO_SHELF_LEVEL, 30},
    // Desktop and bookshelf loudspeakers roll off around 80 to 100 Hz: the enhancer's resonant bands sit
    // at 100 Hz and above, where such a speaker still plays.
    {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 2},
};

constexpr PresetValue kMusicHeadphones[] = {
    {ORLA_PARAM_OUTPUT_MODE, 1},  // headphones
    // Cross-feed lets each ear hear some of the other channel, as from loudspeakers: hard-panned
    // instruments no longer sit inside one ear, which tires less over an album.
    {ORLA_PARAM_SPATIAL_MODE, 1},
    // Headphones put the treble right at the ear: a gentler presence lift than the default.
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 20},
    {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 1},  // 60 Hz, as for films on headphones
};

constexpr PresetValue kGames[] = {
    {ORLA_PARAM_OUTPUT_MODE, 1},  // headphones, where positional audio works best
    // Cues from behind (footsteps, reloads) must stand out against the front: more surround level.
    {ORLA_PARAM_SURROUND_LEVEL, 80},
    // Footsteps and voice chat sit at 2 to 5 kHz, where the presence boost reaches its plateau.
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 45},
    // Explosions and engine rumble mask positional cues: half the default bass enhancement, at 60 Hz.
    {ORLA_PARAM_STEREO_BASS_LEVEL, 15},
    {ORLA_PARAM_STEREO_BASS_SPEAKER_SIZE, 1},
};

constexpr PresetValue kLateNight[] = {
    // 6 dB more headroom than the default: at a low listening level loud scenes neither clip nor ride
    // the limiter, and the volume control does the rest.
    {ORLA_PARAM_INPUT_GAIN, -12},
    // Low bass carries through walls and floors: no bass enhancement, front or LFE (the LFE then takes
    // the plain crossover low-pass).
    {ORLA_PARAM_STEREO_BASS_ENABLE, 0},
    {ORLA_PARAM_LFE_BASS_ENABLE, 0},
    // Less effects level against the dialogue, and more lift on the dialogue so speech stays clear with
    // the volume down.
    {ORLA_PARAM_SURROUND_LEVEL, 40},
    {ORLA_PARAM_CENTER_SHELF_LEVEL, 70},
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 40},
    // The stereo path's limiter may pull peaks down by up to 12 dB instead of 7.2 dB.
    {ORLA_PARAM_LIMITER_DEPTH, 100},
};

constexpr PresetValue kNeutral[] = {
    // The spatial rendering alone, for critical listening and comparisons with the source: every tonal
    // lift at 0 and both bass enhancers off (the six-channel output keeps its crossover).
    {ORLA_PARAM_STEREO_BASS_ENABLE, 0},
    {ORLA_PARAM_LFE_BASS_ENABLE, 0},
    {ORLA_PARAM_STEREO_PRESENCE_LEVEL, 0},
    {ORLA_PARAM_CENTER_PRESENCE_LEVEL, 0},
    {ORLA_PARAM_CENTER_SHELF_LEVEL, 0},
    {ORLA_PARAM_STEREO_SHELF_LEVEL, 0},
};

#define ORLA_PRESET_VALUES(table) table, static_cast<uint32_t>(std::size(table))

constexpr Preset kPresets[] = {
    {"film-headphones", "Film on headphones",
     "5.1 films on headphones: 3 dB more headroom, fuller surrounds, clearer dialogue, bass at 60 Hz",
     ORLA_PRESET_VALUES(kFilmHeadphones)},
    {"music-speakers", "Music on speakers",
     "Stereo music on loudspeakers: mid/side at a moderate width, gentle lifts, bass for 100 Hz speakers",
     ORLA_PRESET_VALUES(kMusicSpeakers)},
    {"music-headphones", "Music on headphones",
     "Stereo music on headphones: cross-feed against in-the-head hard panning, a gentler presence lift",
     ORLA_PRESET_VALUES(kMusicHeadphones)},
    {"games", "Games",
     "Game audio on headphones: positional cues first, with more surround and presence and less bass",
     ORLA_PRESET_VALUES(kGames)},
    {"late-night", "Late night",
     "Low listening levels: 6 dB more headroom, no bass enhancement, quieter effects, clearer dialogue",
     ORLA_PRESET_VALUES(kLateNight)},
    {"neutral", "Neutral",
     "The spatial rendering alone: no tonal lifts and no bass enhancement, for comparing with the source",
     ORLA_PRESET_VALUES(kNeutral)},
};

#undef ORLA_PRESET_VALUES

}  // namespace

const Preset* presetTable() noexcept { return kPresets; }

uint32_t presetCount() noexcept { return static_cast<uint32_t>(std::size(kPresets)); }

const Preset* findPreset(std::string_view name) noexcept {
  for (const Preset& p : kPresets)
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace orla
