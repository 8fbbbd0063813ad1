#pragma once
// Audio disc images whose every byte is known, in any of the layouts rippers and burners
// use: for make-test-disc and the tests. The pieces they are made of (samples, byte order,
// UTF-16 text, Nero chunks, raw and sound files) are here too, for the tests that write an
// image by hand, hostile ones included.
#include <cstdint>
#include <string>
#include <vector>

namespace testdisc {

constexpr int SectorBytes = 2352;
constexpr int FramesPerSector = SectorBytes / 4;
constexpr int SectorsPerSecond = 75;
constexpr long TaoGap = 2 * SectorsPerSecond; // between track-at-once tracks, never written

// Interleaved 16-bit stereo samples.
using Samples = std::vector<int16_t>;

// A tone of so many sectors, faded in and out over 10 ms so that it starts and ends without
// a click, with a little noise drawn from `seed` so that no two stretches are alike and a
// sample lost, repeated or swapped shows.
Samples tone(long sectors, double hertz, uint32_t seed);
// Samples different for every track, frame and channel, with high and low bytes that differ
// so that swapped bytes show.
Samples pattern(int track, long sectors);
Samples silence(long sectors);

std::string littleEndian(const Samples& s);
// Big-endian audio, as MOTOROLA bins and cdrdao's raw files hold it.
std::string bigEndian(const Samples& s);
Samples fromLittleEndian(const std::string& bytes);

// The text (UTF-8) as a Windows program saves it in UTF-16, with its byte-order mark.
std::string utf16(const std::string& utf8, bool bigEndian = false);

// Big-endian fields and chunks of a Nero image.
void be32(std::string& o, uint32_t v);
void be64(std::string& o, uint64_t v);
std::string chunk(const char* id, const std::string& body);
// What follows the chunks: the END! chunk and the footer giving where the chunks begin,
// in the old ("NERO", 32 bits) or the new form ("NER5", 64 bits).
std::string neroEnd(uint64_t dataBytes, bool v2);

// False when the file cannot be written.
bool writeFile(const std::string& path, const std::string& bytes);
// A sound file of the given libsndfile format (type and encoding); false when libsndfile
// refuses.
bool writeSound(const std::string& path, const Samples& s, int format, int rate = 44100,
                int channels = 2);

// One track of a disc of tones.
struct Track {
    bool audio = true;
    long sectors = 0;
    double hertz = 440.0;
    bool preemphasis = false;
    long index0 = 0;  // sectors of audio before INDEX 01, held in the file
    long pregap = 0;  // sectors of silence before it, not in any file
    long postgap = 0; // sectors of silence after the track, not in any file
    // Where writeImage laid it on the disc, in sectors from LSN 0; end excluded.
    long start = 0, index1 = 0, end = 0;
};

// "audio:SECONDS[:HERTZ[:pre]][,index0=S][,pregap=S][,postgap=S]" or "data:SECONDS";
// false when the text is not one.
bool parseTrack(const std::string& texte, Track& t);
// Three 20-second tones of an A major chord, one note a track.
std::vector<Track> chord();

// bin, bin-utf16, motorola, bins, wavs, flac, nrg-dao, nrg-tao, toc, toc-datafile, toc-wav,
// toc-tracks.
const std::vector<std::string>& layouts();
// Why the tracks cannot be written in the layout (first track numbered `first`); empty when
// they can.
std::string refusal(const std::vector<Track>& tracks, int first, const std::string& layout);

struct Image {
    std::vector<Track> tracks; // laid out
    // Every sector from LSN 0 to the lead-out as a drive reads it: audio 16-bit
    // little-endian, gaps as zeros.
    std::string disc;
    std::vector<std::string> errors; // the files that could not be written
};

// Writes the tracks as an image in the layout, named after `output` (an extension .cue,
// .toc or .nrg is dropped): its sheet and its files beside it. The tracks must pass
// refusal().
Image writeImage(const std::string& output, std::vector<Track> tracks, int first = 1,
                 const std::string& layout = "bin");

} // namespace testdisc
