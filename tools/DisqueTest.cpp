#include "tools/DisqueTest.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace testdisc {

namespace {

constexpr double Rate = 44100.0;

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

unsigned char bcd(int v) {
    return static_cast<unsigned char>((v / 10) << 4 | (v % 10));
}

// Mode 1 sectors of pseudo-random data, with their sync pattern and address.
std::string data(long sectors, long firstSector, int number) {
    Lcg bytes{static_cast<uint32_t>(number) * 40503u + 7u};
    std::string out;
    for (long s = 0; s < sectors; ++s) {
        std::string sector(SectorBytes, '\0');
        std::memset(&sector[1], 0xff, 10);
        const long lba = firstSector + s + 150;
        sector[12] = char(bcd(int(lba / (60 * 75))));
        sector[13] = char(bcd(int(lba / 75 % 60)));
        sector[14] = char(bcd(int(lba % 75)));
        sector[15] = 1; // mode 1
        for (int i = 16; i < 16 + 2048; ++i)
            sector[size_t(i)] = static_cast<char>(bytes.next());
        out += sector;
    }
    return out;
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

// The whole disc from LSN 0 to its lead-out, and which sectors some file holds.
struct Disc {
    std::string bytes;
    std::vector<bool> inFile;
    long size() const { return long(inFile.size()); }
    void add(const std::string& more, bool held) {
        bytes += more;
        inFile.resize(inFile.size() + more.size() / SectorBytes, held);
    }
};

Disc build(std::vector<Track>& tracks, int first) {
    Disc d;
    for (size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks[i];
        const int n = first + int(i);
        t.start = d.size();
        d.add(littleEndian(silence(t.pregap)), false);
        d.add(littleEndian(
                  tone(t.index0, std::min(t.hertz * 1.5, 20000.0), uint32_t(n) * 2246822519u + 1)),
              true);
        t.index1 = d.size();
        d.add(t.audio ? littleEndian(tone(t.sectors, t.hertz, uint32_t(n) * 2654435761u))
                      : data(t.sectors, t.index1, n),
              true);
        d.add(littleEndian(silence(t.postgap)), false);
        t.end = d.size();
    }
    return d;
}

// The sectors of [from, to) that some file holds.
std::string held(const Disc& d, long from, long to) {
    std::string r;
    for (long i = from; i < to; ++i)
        if (d.inFile[size_t(i)])
            r.append(d.bytes, size_t(i) * SectorBytes, SectorBytes);
    return r;
}

// The in-file sectors before a disc position, counted from `from`.
long heldBefore(const Disc& d, long from, long at) {
    long n = 0;
    for (long i = from; i < at; ++i)
        n += d.inFile[size_t(i)] ? 1 : 0;
    return n;
}

std::string msf(long sectors) {
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", sectors / (60 * 75), sectors / 75 % 60,
                  sectors % 75);
    return text;
}

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string swapped(std::string bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

bool oneOf(const std::string& layout, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return layout == n; });
}

// Writes the files of one image, noting those it could not write.
class Writer {
  public:
    Writer(std::vector<Track>& tracks, int first, const Disc& d, std::vector<std::string>& errors)
        : tracks_(tracks), first_(first), d_(d), errors_(errors) {}

    void raw(const std::string& path, const std::string& bytes) {
        if (!writeFile(path, bytes))
            errors_.push_back("cannot write " + path);
    }

    // WAV or FLAC, 16-bit stereo at 44.1 kHz.
    void sound(const std::string& path, const std::string& bytes, int type) {
        if (!writeSound(path, fromLittleEndian(bytes), type | SF_FORMAT_PCM_16))
            errors_.push_back("cannot write " + path + ": " + sf_strerror(nullptr));
    }

    // One file per track, each named after `name` with its number; gives their names.
    std::vector<std::string> perTrack(const std::string& folder, const std::string& name,
                                      const char* ext, int type) {
        std::vector<std::string> names;
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const std::string n = name + "-" + twoDigits(first_ + int(i)) + ext;
            const std::string bytes = held(d_, tracks_[i].start, tracks_[i].end);
            if (type)
                sound(folder + n, bytes, type);
            else
                raw(folder + n, bytes);
            names.push_back(n);
        }
        return names;
    }

    // A cue sheet: one FILE for the whole disc (`perTrack` empty) or one per track; in UTF-16
    // with a title outside Latin-1 when `wide`.
    void cue(const std::string& path, const std::string& wholeFile, const char* wholeType,
             const std::vector<std::string>& perTrack, bool wide = false) {
        std::string text;
        if (!wholeFile.empty())
            text += "FILE \"" + wholeFile + "\" " + wholeType + "\r\n";
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& t = tracks_[i];
            long base = 0; // position of the track's file in the disc
            if (!perTrack.empty()) {
                const bool wav = perTrack[i].size() > 4 &&
                                 perTrack[i].compare(perTrack[i].size() - 4, 4, ".wav") == 0;
                text += "FILE \"" + perTrack[i] + "\" " + (wav ? "WAVE" : "BINARY") + "\r\n";
                base = t.start;
            }
            char head[40];
            std::snprintf(head, sizeof head, "  TRACK %02d %s\r\n", first_ + int(i),
                          t.audio ? "AUDIO" : "MODE1/2352");
            text += head;
            if (t.preemphasis)
                text += "    FLAGS PRE\r\n";
            if (t.pregap)
                text += "    PREGAP " + msf(t.pregap) + "\r\n";
            if (t.index0)
                text += "    INDEX 00 " + msf(heldBefore(d_, base, t.start + t.pregap)) + "\r\n";
            text += "    INDEX 01 " + msf(heldBefore(d_, base, t.index1)) + "\r\n";
            if (t.postgap)
                text += "    POSTGAP " + msf(t.postgap) + "\r\n";
        }
        raw(path, wide ? utf16("TITLE \"和音 ♫ 𝄞\"\r\n" + text) : text);
    }

    // A cdrdao table of contents; `files` holds one file for the whole disc or one per
    // track. With `datafile`, the whole disc's raw file is named by DATAFILE with a byte
    // offset.
    void toc(const std::string& path, const std::vector<std::string>& files,
             bool datafile = false) {
        std::string text = "CD_DA\n";
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& t = tracks_[i];
            text += "\n// Track " + std::to_string(i + 1) + "\nTRACK AUDIO\n";
            text += t.preemphasis ? "PRE_EMPHASIS\n" : "NO PRE_EMPHASIS\n";
            const bool whole = files.size() == 1;
            const long from = whole ? heldBefore(d_, 0, t.start) : 0;
            const long length = t.index0 + t.sectors;
            if (t.pregap && !t.index0)
                text += "PREGAP " + msf(t.pregap) + "\n";
            else if (t.pregap)
                text += "SILENCE " + msf(t.pregap) + "\n";
            if (datafile)
                text += "DATAFILE \"" + files[0] + "\" #" + std::to_string(from * SectorBytes) +
                        " " + msf(length) + "\n";
            else
                text +=
                    "FILE \"" + files[whole ? 0 : i] + "\" " + msf(from) + " " + msf(length) + "\n";
            if (t.index0)
                text += "START " + msf(t.pregap + t.index0) + "\n";
            if (t.postgap)
                text += "SILENCE " + msf(t.postgap) + "\n";
        }
        raw(path, text);
    }

    // A Nero image, version 2 ("NER5"): the sectors, then chunks of big-endian fields, then
    // the footer with the offset of the first chunk.
    void nrg(const std::string& path, bool tao) {
        // Disc-at-once: the first track's 2-second pregap (LBA 0) leads the file.
        const std::string sectors =
            tao ? held(d_, 0, d_.size()) : littleEndian(silence(150)) + d_.bytes;
        std::string s;
        if (tao) {
            std::string etn;
            uint64_t offset = 0;
            for (const Track& t : tracks_) {
                const uint64_t bytes = uint64_t(t.sectors) * SectorBytes;
                be64(etn, offset);
                be64(etn, bytes);
                be32(etn, 7); // audio, 2352-byte sectors
                be32(etn, uint32_t(offset / SectorBytes));
                be64(etn, 0);
                offset += bytes;
            }
            s += chunk("ETN2", etn);
        } else {
            s += chunk("CUEX", cuePoints());
            s += chunk("DAOX", daoTable());
        }
        std::string count;
        be32(count, uint32_t(tracks_.size()));
        s += chunk("SINF", count);
        std::string media;
        be32(media, 1); // CD
        s += chunk("MTYP", media);
        raw(path, sectors + s + neroEnd(sectors.size(), true));
    }

  private:
    // Lead-in, index 0 and 1 of every track, lead-out; sector numbers are LSNs (-150 is the
    // very start), track and index numbers BCD.
    std::string cuePoints() const {
        std::string cuex;
        auto point = [&](unsigned char ctl, int track, int index, int32_t lsn) {
            cuex += char(ctl << 4 | 1);
            cuex += char(track == 0xaa ? 0xaa : bcd(track));
            cuex += char(bcd(index));
            cuex += char(0);
            be32(cuex, uint32_t(lsn));
        };
        point(0, 0, 0, -150);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& t = tracks_[i];
            const unsigned char ctl = t.preemphasis ? 1 : 0;
            point(ctl, first_ + int(i), 0, i == 0 ? -150 : int32_t(t.start));
            point(ctl, first_ + int(i), 1, int32_t(t.index1));
        }
        point(0, 0xaa, 1, int32_t(d_.size()));
        return cuex;
    }

    std::string daoTable() const {
        std::string dao;
        const uint32_t size = uint32_t(22 + 42 * tracks_.size());
        for (int shift = 0; shift < 32; shift += 8) // this one field is little-endian
            dao += char(size >> shift & 0xff);
        dao += std::string(13, '\0'); // catalogue number
        dao += '\0';
        dao += '\0'; // disc type: audio
        dao += char(1);
        dao += char(first_);
        dao += char(first_ + int(tracks_.size()) - 1);
        for (size_t i = 0; i < tracks_.size(); ++i) {
            const Track& t = tracks_[i];
            dao += std::string(12, '\0'); // ISRC
            dao += char(SectorBytes >> 8);
            dao += char(SectorBytes & 0xff);
            // Audio, 2352-byte sectors. Readers differ on which byte holds the mode: both do.
            dao += char(7);
            dao += '\0';
            dao += char(7);
            dao += '\0';
            const uint64_t at0 = uint64_t(i == 0 ? 0 : t.start + 150) * SectorBytes;
            be64(dao, at0);
            be64(dao, uint64_t(t.index1 + 150) * SectorBytes);
            be64(dao, uint64_t(t.end + 150) * SectorBytes);
        }
        return dao;
    }

    std::vector<Track>& tracks_;
    int first_;
    const Disc& d_;
    std::vector<std::string>& errors_;
};

} // namespace

Samples tone(long sectors, double hertz, uint32_t seed) {
    Lcg noise{seed};
    const long frames = sectors * FramesPerSector;
    const long fade = std::min(static_cast<long>(Rate / 100), frames / 2);
    Samples s;
    s.reserve(size_t(frames) * 2);
    for (long n = 0; n < frames; ++n) {
        double level = 12000.0;
        if (n < fade)
            level *= double(n) / fade;
        else if (frames - n < fade)
            level *= double(frames - n) / fade;
        const double phase = 2.0 * M_PI * hertz * double(n) / Rate;
        // Left and right differ (sine and cosine), so swapped channels show too.
        s.push_back(clamp16(level * std::sin(phase) + int(noise.next() % 5) - 2));
        s.push_back(clamp16(level * std::cos(phase) + int(noise.next() % 5) - 2));
    }
    return s;
}

Samples pattern(int track, long sectors) {
    Samples s(size_t(sectors) * FramesPerSector * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(uint16_t(track * 4099 + i * 263 + (i & 1) * 0x5a00 + 0x1234));
    return s;
}

Samples silence(long sectors) {
    return Samples(size_t(sectors) * FramesPerSector * 2, 0);
}

std::string littleEndian(const Samples& s) {
    std::string o(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        o[2 * i] = char(uint16_t(s[i]) & 0xff);
        o[2 * i + 1] = char(uint16_t(s[i]) >> 8);
    }
    return o;
}

std::string bigEndian(const Samples& s) {
    return swapped(littleEndian(s));
}

Samples fromLittleEndian(const std::string& bytes) {
    Samples s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return s;
}

std::string utf16(const std::string& utf8, bool bigEndian) {
    std::string o;
    auto unit = [&](uint32_t u) {
        o += char(bigEndian ? u >> 8 : u & 0xff);
        o += char(bigEndian ? u & 0xff : u >> 8);
    };
    unit(0xfeff);
    for (size_t i = 0; i < utf8.size();) {
        const auto c = uint8_t(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        uint32_t v = n == 1 ? c : c & (0x7f >> n);
        for (int k = 1; k < n; ++k)
            v = v << 6 | (uint8_t(utf8[i + size_t(k)]) & 0x3f);
        i += size_t(n);
        if (v >= 0x10000) {
            unit(0xd800 + ((v - 0x10000) >> 10));
            unit(0xdc00 + ((v - 0x10000) & 0x3ff));
        } else
            unit(v);
    }
    return o;
}

void be32(std::string& o, uint32_t v) {
    for (int k = 3; k >= 0; --k)
        o += char(v >> (8 * k) & 0xff);
}

void be64(std::string& o, uint64_t v) {
    be32(o, uint32_t(v >> 32));
    be32(o, uint32_t(v));
}

std::string chunk(const char* id, const std::string& body) {
    std::string o(id, 4);
    be32(o, uint32_t(body.size()));
    return o + body;
}

std::string neroEnd(uint64_t dataBytes, bool v2) {
    std::string o = chunk("END!", "");
    if (v2) {
        o += "NER5";
        be64(o, dataBytes);
    } else {
        o += "NERO";
        be32(o, uint32_t(dataBytes));
    }
    return o;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return bool(out);
}

bool writeSound(const std::string& path, const Samples& s, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t frames = sf_count_t(s.size()) / channels;
    const bool ok = sf_writef_short(f, s.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

bool parseTrack(const std::string& texte, Track& t) {
    std::vector<std::string> options = split(texte, ',');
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

std::vector<Track> chord() {
    std::vector<Track> tracks;
    for (double hz : {440.0, 554.37, 659.26}) {
        Track t;
        t.sectors = 20L * SectorsPerSecond;
        t.hertz = hz;
        tracks.push_back(t);
    }
    return tracks;
}

const std::vector<std::string>& layouts() {
    static const std::vector<std::string> all = {"bin",  "bin-utf16",    "motorola", "bins",
                                                 "wavs", "flac",         "nrg-dao",  "nrg-tao",
                                                 "toc",  "toc-datafile", "toc-wav",  "toc-tracks"};
    return all;
}

std::string refusal(const std::vector<Track>& tracks, int first, const std::string& layout) {
    if (std::find(layouts().begin(), layouts().end(), layout) == layouts().end())
        return "unknown layout '" + layout + "'";
    if (first + int(tracks.size()) - 1 > 99)
        return "a disc holds tracks 1 to 99 only";
    const bool dataAllowed = oneOf(layout, {"bin", "bin-utf16", "bins"});
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (!t.audio && !dataAllowed)
            return "no data track in the " + layout + " layout";
        if ((i == 0 || layout == "nrg-tao") && (t.index0 || t.pregap || t.postgap))
            return "gaps are for tracks after the first, and not track-at-once";
    }
    return {};
}

Image writeImage(const std::string& output, std::vector<Track> tracks, int first,
                 const std::string& layout) {
    Image image;
    if (layout == "nrg-tao")
        for (size_t i = 1; i < tracks.size(); ++i)
            tracks[i].pregap = TaoGap;

    std::string base = output;
    for (const char* ext : {".cue", ".toc", ".nrg"})
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ext) == 0)
            base.resize(base.size() - 4);
    const size_t slash = base.find_last_of('/');
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    const std::string folder = base.substr(0, base.size() - name.size());

    const Disc d = build(tracks, first);
    Writer w(tracks, first, d, image.errors);
    const std::string all = held(d, 0, d.size());
    if (layout == "bin" || layout == "bin-utf16" || layout == "motorola") {
        w.raw(base + ".bin", layout == "motorola" ? swapped(all) : all);
        w.cue(base + ".cue", name + ".bin", layout == "motorola" ? "MOTOROLA" : "BINARY", {},
              layout == "bin-utf16");
    } else if (layout == "bins") {
        w.cue(base + ".cue", "", "", w.perTrack(folder, name, ".bin", 0));
    } else if (layout == "wavs") {
        w.cue(base + ".cue", "", "", w.perTrack(folder, name, ".wav", SF_FORMAT_WAV));
    } else if (layout == "flac") {
        w.sound(base + ".flac", all, SF_FORMAT_FLAC);
        w.cue(base + ".cue", name + ".flac", "WAVE", {});
    } else if (layout == "nrg-dao" || layout == "nrg-tao") {
        w.nrg(base + ".nrg", layout == "nrg-tao");
    } else if (layout == "toc" || layout == "toc-datafile") {
        w.raw(base + ".cdr", swapped(all));
        w.toc(base + ".toc", {name + ".cdr"}, layout == "toc-datafile");
    } else if (layout == "toc-wav") {
        ::mkdir((folder + "son").c_str(), 0755);
        w.sound(folder + "son/" + name + ".wav", all, SF_FORMAT_WAV);
        w.toc(base + ".toc", {"son/" + name + ".wav"});
    } else if (layout == "toc-tracks") {
        w.toc(base + ".toc", w.perTrack(folder, name, ".wav", SF_FORMAT_WAV));
    }
    image.tracks = std::move(tracks);
    image.disc = d.bytes;
    return image;
}

} // namespace testdisc
