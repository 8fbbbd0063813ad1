// Writes a small audio disc image of generated tones, in any of the layouts rippers and
// burners use, to try the player without a CD and to give the tests discs whose every byte is
// known.
//
//   make-test-disc [--first N] [--layout L] [--reference FILE] [--track TRACK]... OUTPUT
//
// Every audio sample carries a little pseudo-random noise on top of its tone, so that no two
// stretches of a track are alike and a sample lost, repeated or swapped shows. Run with
// --help for the specs and layouts. The images are written by tools/DisqueTest.
#include "tools/DisqueTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void usage(FILE* to) {
    std::fputs(
        "Usage: make-test-disc [--first N] [--layout L] [--reference FILE] [--track TRACK]... "
        "OUTPUT\n"
        "Writes an audio disc image of generated tones named after OUTPUT (an extension .cue,\n"
        ".toc or .nrg is dropped).\n\n"
        "  --first N         number of the first track (1 to 99, default 1)\n"
        "  --track TRACK     one track, in disc order:\n"
        "                      audio:SECONDS[:HERTZ[:pre]][,index0=S][,pregap=S][,postgap=S]\n"
        "                    a tone (pre: flagged as pre-emphasised); index0: seconds of\n"
        "                    another tone before its INDEX 01, in the file; pregap, postgap:\n"
        "                    seconds of silence before and after it that no file holds (gaps\n"
        "                    are for tracks after the first);\n"
        "                      data:SECONDS\n"
        "                    a mode 1 data track (bin and bins layouts only)\n"
        "  --layout L        how the image is written (default bin):\n"
        "                      bin         OUTPUT.cue, OUTPUT.bin: raw sectors, little-endian\n"
        "                      bin-utf16   as bin, the sheet saved as UTF-16 with a byte-order\n"
        "                                  mark and a title that needs it\n"
        "                      motorola    OUTPUT.cue, OUTPUT.bin: raw big-endian (MOTOROLA)\n"
        "                      bins        OUTPUT.cue, one OUTPUT-NN.bin per track\n"
        "                      wavs        OUTPUT.cue, one OUTPUT-NN.wav per track\n"
        "                      flac        OUTPUT.cue, OUTPUT.flac for the whole disc\n"
        "                      nrg-dao     OUTPUT.nrg written disc-at-once (gaps in the file)\n"
        "                      nrg-tao     OUTPUT.nrg written track-at-once: a 2-second gap\n"
        "                                  before every track but the first, not in the file\n"
        "                      toc         OUTPUT.toc, OUTPUT.cdr: raw big-endian audio\n"
        "                      toc-datafile  as toc, the audio named by DATAFILE and a byte\n"
        "                                  offset\n"
        "                      toc-wav     OUTPUT.toc, son/OUTPUT.wav: a path relative to the\n"
        "                                  sheet, in a folder of its own\n"
        "                      toc-tracks  OUTPUT.toc, one OUTPUT-NN.wav per track\n"
        "  --reference FILE  also writes FILE, every sector of the disc from LSN 0 to its\n"
        "                    lead-out as a drive reads it (audio 16-bit little-endian, gaps as\n"
        "                    zeros), and prints the table of contents on standard output, a\n"
        "                    line 'TRACK number AUDIO|DATA start index1 end pre|-' per track\n"
        "                    (sectors from LSN 0; start is where its gaps begin, end is\n"
        "                    excluded)\n"
        "Without --track: three 20-second tones of an A major chord, one note a track.\n",
        to);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<testdisc::Track> tracks;
    int first = 1;
    std::string output, layout = "bin", reference;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--first" || arg == "--track" || arg == "--layout" || arg == "--reference") &&
            i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--first") {
                char* end = nullptr;
                const double n = std::strtod(value.c_str(), &end);
                if (value.empty() || *end != '\0' || !(n >= 1 && n <= 99) || n != std::floor(n)) {
                    std::fprintf(stderr, "make-test-disc: bad first track number '%s'\n",
                                 value.c_str());
                    return 2;
                }
                first = static_cast<int>(n);
            } else if (arg == "--layout") {
                const auto& known = testdisc::layouts();
                if (std::find(known.begin(), known.end(), value) == known.end()) {
                    std::fprintf(stderr, "make-test-disc: unknown layout '%s'\n", value.c_str());
                    usage(stderr);
                    return 2;
                }
                layout = value;
            } else if (arg == "--reference") {
                reference = value;
            } else {
                testdisc::Track t;
                if (!testdisc::parseTrack(value, t)) {
                    std::fprintf(stderr, "make-test-disc: bad track '%s'\n", value.c_str());
                    usage(stderr);
                    return 2;
                }
                tracks.push_back(t);
            }
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (output.empty()) {
        usage(stderr);
        return 2;
    }
    if (tracks.empty())
        tracks = testdisc::chord();
    if (const std::string why = testdisc::refusal(tracks, first, layout); !why.empty()) {
        std::fprintf(stderr, "make-test-disc: %s\n", why.c_str());
        return 2;
    }
    const testdisc::Image image = testdisc::writeImage(output, tracks, first, layout);
    bool failed = !image.errors.empty();
    for (const std::string& e : image.errors)
        std::fprintf(stderr, "make-test-disc: %s\n", e.c_str());
    if (!reference.empty() && !failed) {
        if (!testdisc::writeFile(reference, image.disc)) {
            std::fprintf(stderr, "make-test-disc: cannot write %s\n", reference.c_str());
            failed = true;
        }
        for (size_t i = 0; i < image.tracks.size(); ++i) {
            const testdisc::Track& t = image.tracks[i];
            std::printf("TRACK %d %s %ld %ld %ld %s\n", first + int(i), t.audio ? "AUDIO" : "DATA",
                        t.start, t.index1, t.end, t.preemphasis ? "pre" : "-");
        }
    }
    return failed ? 1 : 0;
}
