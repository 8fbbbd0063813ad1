// Writes a small audio disc image (a BIN file and its cue sheet) of generated tones, to try
// the player without a CD and to give the tests discs whose every byte is known.
//
//   make-test-disc [--first N] [--track SPEC]... OUTPUT.cue
//
// SPEC is audio:SECONDS[:HERTZ[:pre]] or data:SECONDS. Lengths are rounded to whole
// sectors (75 a second); tracks follow each other in the BIN with no pregap. Every audio
// sample carries a little pseudo-random noise on top of its tone, so that no two stretches
// of a track are alike and a sample lost or repeated shows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SectorBytes = 2352;
constexpr int SectorsPerSecond = 75;
constexpr int FramesPerSector = SectorBytes / 4;
constexpr double Rate = 44100.0;

struct Track {
    bool audio = true;
    long sectors = 0;
    double hertz = 440.0;
    bool preemphasis = false;
};

void usage(FILE* to) {
    std::fputs("Usage: make-test-disc [--first N] [--track SPEC]... OUTPUT.cue\n"
               "Writes OUTPUT.cue and OUTPUT.bin, an audio disc image of generated tones.\n\n"
               "  --first N     number of the first track (1 to 99, default 1)\n"
               "  --track SPEC  one track, in disc order: audio:SECONDS[:HERTZ[:pre]] for a tone\n"
               "                (pre: flagged as pre-emphasised) or data:SECONDS for a data track\n"
               "Without --track: three 20-second tones of an A major chord, one note a track.\n",
               to);
}

bool number(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

bool parseTrack(const std::string& spec, Track& t) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = spec.find(':', from);
        parts.push_back(spec.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    double seconds = 0;
    if (parts.size() < 2 || !number(parts[1], seconds) || seconds <= 0 || seconds > 4500)
        return false;
    t.sectors = std::max(1L, std::lround(seconds * SectorsPerSecond));
    if (parts[0] == "data")
        t.audio = false;
    else if (parts[0] != "audio")
        return false;
    if (!t.audio)
        return parts.size() == 2;
    if (parts.size() > 4)
        return false;
    if (parts.size() >= 3 && (!number(parts[2], t.hertz) || t.hertz <= 0 || t.hertz >= Rate / 2))
        return false;
    if (parts.size() == 4) {
        if (parts[3] != "pre")
            return false;
        t.preemphasis = true;
    }
    return true;
}

// A small deterministic generator for the noise and the data sectors.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

int16_t clamp16(double v) {
    return static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, v))));
}

void writeAudio(std::ofstream& out, const Track& t, int number) {
    Lcg noise{static_cast<uint32_t>(number) * 2654435761u};
    const long frames = t.sectors * FramesPerSector;
    const long fade = static_cast<long>(Rate / 100); // 10 ms in and out: no click at the ends
    std::vector<unsigned char> sector(SectorBytes);
    for (long s = 0; s < t.sectors; ++s) {
        for (int i = 0; i < FramesPerSector; ++i) {
            const long n = s * FramesPerSector + i;
            double level = 12000.0;
            if (n < fade)
                level *= double(n) / fade;
            else if (frames - n < fade)
                level *= double(frames - n) / fade;
            const double phase = 2.0 * M_PI * t.hertz * double(n) / Rate;
            // Left and right differ (sine and cosine), so swapped channels show too.
            const int16_t left = clamp16(level * std::sin(phase) + int(noise.next() % 5) - 2);
            const int16_t right = clamp16(level * std::cos(phase) + int(noise.next() % 5) - 2);
            unsigned char* p = &sector[size_t(i) * 4];
            p[0] = uint16_t(left) & 0xff;
            p[1] = uint16_t(left) >> 8;
            p[2] = uint16_t(right) & 0xff;
            p[3] = uint16_t(right) >> 8;
        }
        out.write(reinterpret_cast<const char*>(sector.data()), SectorBytes);
    }
}

unsigned char bcd(int v) {
    return static_cast<unsigned char>((v / 10) << 4 | (v % 10));
}

void writeData(std::ofstream& out, const Track& t, long firstSector, int number) {
    Lcg bytes{static_cast<uint32_t>(number) * 40503u + 7u};
    std::vector<unsigned char> sector(SectorBytes);
    for (long s = 0; s < t.sectors; ++s) {
        std::fill(sector.begin(), sector.end(), 0);
        std::memset(&sector[1], 0xff, 10); // sync pattern
        const long lba = firstSector + s + 150;
        sector[12] = bcd(int(lba / (60 * 75)));
        sector[13] = bcd(int(lba / 75 % 60));
        sector[14] = bcd(int(lba % 75));
        sector[15] = 1; // mode 1
        for (int i = 16; i < 16 + 2048; ++i)
            sector[i] = static_cast<unsigned char>(bytes.next());
        out.write(reinterpret_cast<const char*>(sector.data()), SectorBytes);
    }
}

std::string msf(long sectors) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", sectors / (60 * 75), sectors / 75 % 60,
                  sectors % 75);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Track> tracks;
    int first = 1;
    std::string cue;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--first" || arg == "--track") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--first") {
                double n = 0;
                if (!number(value, n) || n < 1 || n > 99 || n != std::floor(n)) {
                    std::fprintf(stderr, "make-test-disc: bad first track number '%s'\n",
                                 value.c_str());
                    return 2;
                }
                first = static_cast<int>(n);
            } else {
                Track t;
                if (!parseTrack(value, t)) {
                    std::fprintf(stderr, "make-test-disc: bad track '%s'\n", value.c_str());
                    usage(stderr);
                    return 2;
                }
                tracks.push_back(t);
            }
        } else if (!arg.empty() && arg[0] != '-' && cue.empty()) {
            cue = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (cue.empty()) {
        usage(stderr);
        return 2;
    }
    if (tracks.empty())
        for (double hz : {440.0, 554.37, 659.26})
            tracks.push_back({true, 20L * SectorsPerSecond, hz, false});
    if (first + int(tracks.size()) - 1 > 99) {
        std::fputs("make-test-disc: a disc holds tracks 1 to 99 only\n", stderr);
        return 2;
    }

    std::string base = cue;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".cue") == 0)
        base.resize(base.size() - 4);
    else
        cue += ".cue";
    const std::string bin = base + ".bin";
    const size_t slash = bin.find_last_of('/');
    const std::string binName = slash == std::string::npos ? bin : bin.substr(slash + 1);

    std::ofstream b(bin, std::ios::binary | std::ios::trunc);
    std::ofstream c(cue, std::ios::binary | std::ios::trunc);
    if (!b || !c) {
        std::fprintf(stderr, "make-test-disc: cannot write %s or %s\n", cue.c_str(), bin.c_str());
        return 1;
    }
    c << "FILE \"" << binName << "\" BINARY\r\n";
    long at = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        const int number = first + int(i);
        char head[32];
        std::snprintf(head, sizeof head, "  TRACK %02d %s\r\n", number,
                      t.audio ? "AUDIO" : "MODE1/2352");
        c << head;
        if (t.preemphasis)
            c << "    FLAGS PRE\r\n";
        c << "    INDEX 01 " << msf(at) << "\r\n";
        if (t.audio)
            writeAudio(b, t, number);
        else
            writeData(b, t, at, number);
        at += t.sectors;
    }
    b.close();
    c.close();
    if (!b || !c) {
        std::fprintf(stderr, "make-test-disc: writing %s failed\n", bin.c_str());
        return 1;
    }
    return 0;
}
