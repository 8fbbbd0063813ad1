// Writes a small audio disc image of generated tones, in any of the layouts rippers and
// burners use, to try the player without a CD and to give the tests discs whose every byte is
// known.
//
//   make-test-disc [--first N] [--layout L] [--reference FILE] [--track SPEC]... OUTPUT
//
// Every audio sample carries a little pseudo-random noise on top of its tone, so that no two
// stretches of a track are alike and a sample lost, repeated or swapped shows. Run with
// --help for the specs and layouts.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int SectorBytes = 2352;
constexpr int SectorsPerSecond = 75;
constexpr int FramesPerSector = SectorBytes / 4;
constexpr double Rate = 44100.0;
constexpr long TaoGap = 2 * SectorsPerSecond; // between track-at-once tracks, never written

struct Track {
    bool audio = true;
    long sectors = 0;
    double hertz = 440.0;
    bool preemphasis = false;
    long index0 = 0;  // sectors of audio before INDEX 01, held in the file
    long pregap = 0;  // sectors of silence before it, not in any file
    long postgap = 0; // sectors of silence after the track, not in any file
    // Where it lies on the disc, in sectors from LSN 0; end excluded.
    long start = 0, index1 = 0, end = 0;
};

const char* const Layouts[] = {"bin",  "bin-utf16",    "motorola", "bins",
                               "wavs", "flac",         "nrg-dao",  "nrg-tao",
                               "toc",  "toc-datafile", "toc-wav",  "toc-tracks"};

void usage(FILE* to) {
    std::fputs(
        "Usage: make-test-disc [--first N] [--layout L] [--reference FILE] [--track SPEC]... "
        "OUTPUT\n"
        "Writes an audio disc image of generated tones named after OUTPUT (an extension .cue,\n"
        ".toc or .nrg is dropped).\n\n"
        "  --first N         number of the first track (1 to 99, default 1)\n"
        "  --track SPEC      one track, in disc order:\n"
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

bool number(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

bool seconds(const std::string& text, long& sectors, bool zeroAllowed) {
    double s = 0;
    if (!number(text, s) || s < 0 || (s == 0 && !zeroAllowed) || s > 4500)
        return false;
    sectors = std::lround(s * SectorsPerSecond);
    if (!zeroAllowed)
        sectors = std::max(1L, sectors);
    return true;
}

bool parseTrack(const std::string& spec, Track& t) {
    std::vector<std::string> options = split(spec, ',');
    const std::vector<std::string> parts = split(options[0], ':');
    if (parts.size() < 2 || !seconds(parts[1], t.sectors, false))
        return false;
    if (parts[0] == "data")
        t.audio = false;
    else if (parts[0] != "audio")
        return false;
    if (!t.audio)
        return parts.size() == 2 && options.size() == 1;
    if (parts.size() > 4)
        return false;
    if (parts.size() >= 3 && (!number(parts[2], t.hertz) || t.hertz <= 0 || t.hertz >= Rate / 2))
        return false;
    if (parts.size() == 4) {
        if (parts[3] != "pre")
            return false;
        t.preemphasis = true;
    }
    for (size_t i = 1; i < options.size(); ++i) {
        const size_t eq = options[i].find('=');
        if (eq == std::string::npos)
            return false;
        const std::string name = options[i].substr(0, eq);
        long* field = name == "index0"    ? &t.index0
                      : name == "pregap"  ? &t.pregap
                      : name == "postgap" ? &t.postgap
                                          : nullptr;
        if (!field || !seconds(options[i].substr(eq + 1), *field, true))
            return false;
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

using Sector = std::vector<unsigned char>;

// A tone of so many sectors, 16-bit little-endian stereo, faded in and out over 10 ms so
// that it starts and ends without a click.
void tone(std::vector<Sector>& out, long sectors, double hertz, uint32_t seed) {
    Lcg noise{seed};
    const long frames = sectors * FramesPerSector;
    const long fade = std::min(static_cast<long>(Rate / 100), frames / 2);
    for (long s = 0; s < sectors; ++s) {
        Sector sector(SectorBytes);
        for (int i = 0; i < FramesPerSector; ++i) {
            const long n = s * FramesPerSector + i;
            double level = 12000.0;
            if (n < fade)
                level *= double(n) / fade;
            else if (frames - n < fade)
                level *= double(frames - n) / fade;
            const double phase = 2.0 * M_PI * hertz * double(n) / Rate;
            // Left and right differ (sine and cosine), so swapped channels show too.
            const int16_t left = clamp16(level * std::sin(phase) + int(noise.next() % 5) - 2);
            const int16_t right = clamp16(level * std::cos(phase) + int(noise.next() % 5) - 2);
            unsigned char* p = &sector[size_t(i) * 4];
            p[0] = uint16_t(left) & 0xff;
            p[1] = uint16_t(left) >> 8;
            p[2] = uint16_t(right) & 0xff;
            p[3] = uint16_t(right) >> 8;
        }
        out.push_back(std::move(sector));
    }
}

unsigned char bcd(int v) {
    return static_cast<unsigned char>((v / 10) << 4 | (v % 10));
}

void data(std::vector<Sector>& out, long sectors, long firstSector, int number) {
    Lcg bytes{static_cast<uint32_t>(number) * 40503u + 7u};
    for (long s = 0; s < sectors; ++s) {
        Sector sector(SectorBytes, 0);
        std::memset(&sector[1], 0xff, 10); // sync pattern
        const long lba = firstSector + s + 150;
        sector[12] = bcd(int(lba / (60 * 75)));
        sector[13] = bcd(int(lba / 75 % 60));
        sector[14] = bcd(int(lba % 75));
        sector[15] = 1; // mode 1
        for (int i = 16; i < 16 + 2048; ++i)
            sector[i] = static_cast<unsigned char>(bytes.next());
        out.push_back(std::move(sector));
    }
}

// The whole disc from LSN 0 to its lead-out, and which sectors some file holds.
struct Disc {
    std::vector<Sector> sectors;
    std::vector<bool> inFile;
};

Disc build(std::vector<Track>& tracks, int first) {
    Disc d;
    auto add = [&](std::vector<Sector> more, bool held) {
        for (auto& s : more) {
            d.sectors.push_back(std::move(s));
            d.inFile.push_back(held);
        }
    };
    for (size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks[i];
        const int n = first + int(i);
        t.start = long(d.sectors.size());
        add(std::vector<Sector>(size_t(t.pregap), Sector(SectorBytes, 0)), false);
        std::vector<Sector> s;
        tone(s, t.index0, std::min(t.hertz * 1.5, 20000.0), uint32_t(n) * 2246822519u + 1);
        add(std::move(s), true);
        t.index1 = long(d.sectors.size());
        s.clear();
        if (t.audio)
            tone(s, t.sectors, t.hertz, uint32_t(n) * 2654435761u);
        else
            data(s, t.sectors, t.index1, n);
        add(std::move(s), true);
        add(std::vector<Sector>(size_t(t.postgap), Sector(SectorBytes, 0)), false);
        t.end = long(d.sectors.size());
    }
    return d;
}

std::string msf(long sectors) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", sectors / (60 * 75), sectors / 75 % 60,
                  sectors % 75);
    return text;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

bool failed = false;

void fail(const std::string& what) {
    std::fprintf(stderr, "make-test-disc: %s\n", what.c_str());
    failed = true;
}

// Raw sectors, optionally with every 16-bit sample byte-swapped (big-endian audio).
void writeRaw(const std::string& path, const std::vector<const Sector*>& sectors, bool swap) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Sector* s : sectors) {
        Sector copy = *s;
        if (swap)
            for (size_t i = 0; i + 1 < copy.size(); i += 2)
                std::swap(copy[i], copy[i + 1]);
        out.write(reinterpret_cast<const char*>(copy.data()), SectorBytes);
    }
    out.close();
    if (!out)
        fail("cannot write " + path);
}

// WAV or FLAC through libsndfile, 16-bit stereo at 44.1 kHz.
void writeSound(const std::string& path, const std::vector<const Sector*>& sectors, int format) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        fail("cannot write " + path + ": " + sf_strerror(nullptr));
        return;
    }
    std::vector<short> frames(size_t(FramesPerSector) * 2);
    for (const Sector* s : sectors) {
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = short(uint16_t((*s)[i * 2] | (*s)[i * 2 + 1] << 8));
        if (sf_writef_short(f, frames.data(), FramesPerSector) != FramesPerSector)
            fail("writing " + path + " failed");
    }
    sf_close(f);
}

std::vector<const Sector*> held(const Disc& d, long from, long to) {
    std::vector<const Sector*> r;
    for (long i = from; i < to; ++i)
        if (d.inFile[size_t(i)])
            r.push_back(&d.sectors[size_t(i)]);
    return r;
}

// The in-file sectors before a disc position, counted from `from`.
long heldBefore(const Disc& d, long from, long at) {
    long n = 0;
    for (long i = from; i < at; ++i)
        n += d.inFile[size_t(i)] ? 1 : 0;
    return n;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        fail("cannot write " + path);
}

// Text as a Windows ripper saves it in UTF-16 (little-endian, byte-order mark first).
std::string utf16(const std::u16string& text) {
    std::string out = "\xff\xfe";
    for (const char16_t c : text) {
        out += char(c & 0xff);
        out += char(c >> 8);
    }
    return out;
}

// A cue sheet: one FILE for the whole disc (`perTrack` empty) or one per track; in UTF-16
// with a title outside Latin-1 when `wide`.
void writeCue(const std::string& cue, const std::vector<Track>& tracks, int first, const Disc& d,
              const std::string& wholeFile, const char* wholeType,
              const std::vector<std::string>& perTrack, bool wide = false) {
    std::string text;
    if (!wholeFile.empty())
        text += "FILE \"" + wholeFile + "\" " + wholeType + "\r\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        long base = 0; // position of the track's file in the disc
        if (!perTrack.empty()) {
            const bool wav = perTrack[i].size() > 4 &&
                             perTrack[i].compare(perTrack[i].size() - 4, 4, ".wav") == 0;
            text += "FILE \"" + perTrack[i] + "\" " + (wav ? "WAVE" : "BINARY") + "\r\n";
            base = t.start;
        }
        char head[40];
        std::snprintf(head, sizeof head, "  TRACK %02d %s\r\n", first + int(i),
                      t.audio ? "AUDIO" : "MODE1/2352");
        text += head;
        if (t.preemphasis)
            text += "    FLAGS PRE\r\n";
        if (t.pregap)
            text += "    PREGAP " + msf(t.pregap) + "\r\n";
        if (t.index0)
            text += "    INDEX 00 " + msf(heldBefore(d, base, t.start + t.pregap)) + "\r\n";
        text += "    INDEX 01 " + msf(heldBefore(d, base, t.index1)) + "\r\n";
        if (t.postgap)
            text += "    POSTGAP " + msf(t.postgap) + "\r\n";
    }
    if (wide)
        writeText(cue, utf16(u"TITLE \"\u548c\u97f3 \u266b \U0001d11e\"\r\n" +
                             std::u16string(text.begin(), text.end())));
    else
        writeText(cue, text);
}

// A cdrdao table of contents; `files` holds one file for the whole disc or one per track.
// With `datafile`, the whole disc's raw file is named by DATAFILE with a byte offset.
void writeToc(const std::string& toc, const std::vector<Track>& tracks, const Disc& d,
              const std::vector<std::string>& files, bool datafile = false) {
    std::string text = "CD_DA\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        text += "\n// Track " + std::to_string(i + 1) + "\nTRACK AUDIO\n";
        text += t.preemphasis ? "PRE_EMPHASIS\n" : "NO PRE_EMPHASIS\n";
        const bool whole = files.size() == 1;
        const long from = whole ? heldBefore(d, 0, t.start) : 0;
        const long length = t.index0 + t.sectors;
        if (t.pregap && !t.index0)
            text += "PREGAP " + msf(t.pregap) + "\n";
        else if (t.pregap)
            text += "SILENCE " + msf(t.pregap) + "\n";
        if (datafile)
            text += "DATAFILE \"" + files[0] + "\" #" + std::to_string(from * SectorBytes) + " " +
                    msf(length) + "\n";
        else
            text += "FILE \"" + files[whole ? 0 : i] + "\" " + msf(from) + " " + msf(length) + "\n";
        if (t.index0)
            text += "START " + msf(t.pregap + t.index0) + "\n";
        if (t.postgap)
            text += "SILENCE " + msf(t.postgap) + "\n";
    }
    writeText(toc, text);
}

void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char(v >> shift & 0xff);
}
void put64(std::string& s, uint64_t v) {
    put32(s, uint32_t(v >> 32));
    put32(s, uint32_t(v));
}
void chunk(std::string& s, const char* id, const std::string& body) {
    s += id;
    put32(s, uint32_t(body.size()));
    s += body;
}

// A Nero image, version 2 ("NER5"): the sectors, then chunks of big-endian fields, then
// the footer with the offset of the first chunk.
void writeNrg(const std::string& nrg, const std::vector<Track>& tracks, int first, const Disc& d,
              bool tao) {
    std::vector<const Sector*> sectors;
    const Sector silence(SectorBytes, 0);
    if (!tao) // disc-at-once: the first track's 2-second pregap (LBA 0) leads the file
        for (int i = 0; i < 150; ++i)
            sectors.push_back(&silence);
    const auto disc = tao ? held(d, 0, long(d.sectors.size())) : [&] {
        std::vector<const Sector*> all;
        for (const Sector& s : d.sectors)
            all.push_back(&s);
        return all;
    }();
    sectors.insert(sectors.end(), disc.begin(), disc.end());
    writeRaw(nrg, sectors, false);
    if (failed)
        return;
    const uint64_t chunks = uint64_t(sectors.size()) * SectorBytes;
    std::string s;
    if (tao) {
        std::string etn;
        uint64_t offset = 0;
        for (const Track& t : tracks) {
            const uint64_t bytes = uint64_t(t.sectors) * SectorBytes;
            put64(etn, offset);
            put64(etn, bytes);
            put32(etn, 7); // audio, 2352-byte sectors
            put32(etn, uint32_t(offset / SectorBytes));
            put64(etn, 0);
            offset += bytes;
        }
        chunk(s, "ETN2", etn);
    } else {
        // Cue points: lead-in, index 0 and 1 of every track, lead-out; sector numbers are
        // LSNs (-150 is the very start), track and index numbers BCD.
        std::string cuex;
        auto point = [&](unsigned char ctl, int track, int index, int32_t lsn) {
            cuex += char(ctl << 4 | 1);
            cuex += char(track == 0xaa ? 0xaa : bcd(track));
            cuex += char(bcd(index));
            cuex += char(0);
            put32(cuex, uint32_t(lsn));
        };
        point(0, 0, 0, -150);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            const unsigned char ctl = t.preemphasis ? 1 : 0;
            point(ctl, first + int(i), 0, i == 0 ? -150 : int32_t(t.start));
            point(ctl, first + int(i), 1, int32_t(t.index1));
        }
        point(0, 0xaa, 1, int32_t(d.sectors.size()));
        chunk(s, "CUEX", cuex);

        std::string dao;
        const uint32_t size = uint32_t(22 + 42 * tracks.size());
        for (int shift = 0; shift < 32; shift += 8) // this one field is little-endian
            dao += char(size >> shift & 0xff);
        dao += std::string(13, '\0'); // catalogue number
        dao += '\0';
        dao += '\0'; // disc type: audio
        dao += char(1);
        dao += char(first);
        dao += char(first + int(tracks.size()) - 1);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            dao += std::string(12, '\0'); // ISRC
            dao += char(SectorBytes >> 8);
            dao += char(SectorBytes & 0xff);
            // Audio, 2352-byte sectors. Readers differ on which byte holds the mode: both do.
            dao += char(7);
            dao += '\0';
            dao += char(7);
            dao += '\0';
            const uint64_t at0 = uint64_t(i == 0 ? 0 : t.start + 150) * SectorBytes;
            put64(dao, at0);
            put64(dao, uint64_t(t.index1 + 150) * SectorBytes);
            put64(dao, uint64_t(t.end + 150) * SectorBytes);
        }
        chunk(s, "DAOX", dao);
    }
    std::string count;
    put32(count, uint32_t(tracks.size()));
    chunk(s, "SINF", count);
    std::string media;
    put32(media, 1); // CD
    chunk(s, "MTYP", media);
    chunk(s, "END!", "");
    s += "NER5";
    put64(s, chunks);
    std::ofstream out(nrg, std::ios::binary | std::ios::app);
    out << s;
    out.close();
    if (!out)
        fail("cannot write " + nrg);
}

bool oneOf(const std::string& layout, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return layout == n; });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Track> tracks;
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
                double n = 0;
                if (!number(value, n) || n < 1 || n > 99 || n != std::floor(n)) {
                    std::fprintf(stderr, "make-test-disc: bad first track number '%s'\n",
                                 value.c_str());
                    return 2;
                }
                first = static_cast<int>(n);
            } else if (arg == "--layout") {
                if (std::none_of(std::begin(Layouts), std::end(Layouts),
                                 [&](const char* l) { return value == l; })) {
                    std::fprintf(stderr, "make-test-disc: unknown layout '%s'\n", value.c_str());
                    usage(stderr);
                    return 2;
                }
                layout = value;
            } else if (arg == "--reference") {
                reference = value;
            } else {
                Track t;
                if (!parseTrack(value, t)) {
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
        for (double hz : {440.0, 554.37, 659.26}) {
            Track t;
            t.sectors = 20L * SectorsPerSecond;
            t.hertz = hz;
            tracks.push_back(t);
        }
    if (first + int(tracks.size()) - 1 > 99) {
        std::fputs("make-test-disc: a disc holds tracks 1 to 99 only\n", stderr);
        return 2;
    }
    const bool dataAllowed = oneOf(layout, {"bin", "bin-utf16", "bins"});
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (!t.audio && !dataAllowed) {
            std::fprintf(stderr, "make-test-disc: no data track in the %s layout\n",
                         layout.c_str());
            return 2;
        }
        if ((i == 0 || layout == "nrg-tao") && (t.index0 || t.pregap || t.postgap)) {
            std::fputs("make-test-disc: gaps are for tracks after the first, and not "
                       "track-at-once\n",
                       stderr);
            return 2;
        }
    }
    if (layout == "nrg-tao")
        for (size_t i = 1; i < tracks.size(); ++i)
            tracks[i].pregap = TaoGap;

    std::string base = output;
    for (const char* ext : {".cue", ".toc", ".nrg"})
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ext) == 0)
            base.resize(base.size() - 4);
    const std::string name = baseName(base);
    const std::string folder = base.substr(0, base.size() - name.size());

    const Disc d = build(tracks, first);
    const long all = long(d.sectors.size());
    auto perTrack = [&](const char* ext, int format, bool raw) {
        std::vector<std::string> names;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const std::string n = name + "-" + twoDigits(first + int(i)) + ext;
            const auto s = held(d, tracks[i].start, tracks[i].end);
            if (raw)
                writeRaw(folder + n, s, false);
            else
                writeSound(folder + n, s, format);
            names.push_back(n);
        }
        return names;
    };
    if (layout == "bin" || layout == "bin-utf16" || layout == "motorola") {
        writeRaw(base + ".bin", held(d, 0, all), layout == "motorola");
        writeCue(base + ".cue", tracks, first, d, name + ".bin",
                 layout == "motorola" ? "MOTOROLA" : "BINARY", {}, layout == "bin-utf16");
    } else if (layout == "bins") {
        writeCue(base + ".cue", tracks, first, d, "", "", perTrack(".bin", 0, true));
    } else if (layout == "wavs") {
        writeCue(base + ".cue", tracks, first, d, "", "", perTrack(".wav", SF_FORMAT_WAV, false));
    } else if (layout == "flac") {
        writeSound(base + ".flac", held(d, 0, all), SF_FORMAT_FLAC);
        writeCue(base + ".cue", tracks, first, d, name + ".flac", "WAVE", {});
    } else if (layout == "nrg-dao" || layout == "nrg-tao") {
        writeNrg(base + ".nrg", tracks, first, d, layout == "nrg-tao");
    } else if (layout == "toc" || layout == "toc-datafile") {
        writeRaw(base + ".cdr", held(d, 0, all), true);
        writeToc(base + ".toc", tracks, d, {name + ".cdr"}, layout == "toc-datafile");
    } else if (layout == "toc-wav") {
        ::mkdir((folder + "son").c_str(), 0755);
        writeSound(folder + "son/" + name + ".wav", held(d, 0, all), SF_FORMAT_WAV);
        writeToc(base + ".toc", tracks, d, {"son/" + name + ".wav"});
    } else if (layout == "toc-tracks") {
        writeToc(base + ".toc", tracks, d, perTrack(".wav", SF_FORMAT_WAV, false));
    }
    if (!reference.empty() && !failed) {
        std::vector<const Sector*> everything;
        for (const Sector& s : d.sectors)
            everything.push_back(&s);
        writeRaw(reference, everything, false);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            std::printf("TRACK %d %s %ld %ld %ld %s\n", first + int(i), t.audio ? "AUDIO" : "DATA",
                        t.start, t.index1, t.end, t.preemphasis ? "pre" : "-");
        }
    }
    return failed ? 1 : 0;
}
