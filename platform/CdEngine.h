#pragma once
// The CD engine: opens a disc, plays it as one stream and tells what it is doing. The
// window's device control is a thin adapter on it; the media controls read its snapshots.
#include "disc/Identifiants.h"
#include "disc/Table.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace disc {
class ImageDisque;
}

namespace platform {

// A drive as it names itself (INQUIRY): what everything remembered about a drive is kept
// under. Empty for an image.
struct DriveIdentity {
    QString vendor, model, revision;
    bool empty() const { return vendor.isEmpty() && model.isEmpty(); }
    // "VENDOR - MODEL - REVISION", trimmed, as the drive list and the settings file show it.
    QString key() const;
    bool operator==(const DriveIdentity&) const = default;
};

// The read offset applied to a drive's samples before AccurateRip's checksums, and where it
// comes from, most trusted first. An image reads at 0.
struct ReadOffset {
    enum class Origin { Unknown, Image, User, Detected, List };
    int samples = 0;
    Origin origin = Origin::Unknown;
    bool known() const { return origin != Origin::Unknown; }
    bool operator==(const ReadOffset&) const = default;
};

// What the engine is doing, as one value that never changes once made.
struct CdSnapshot {
    enum class State { Stopped, Playing, Paused };
    // The disc's table; no tracks without a playable disc. Never null.
    std::shared_ptr<const disc::Table> table = std::make_shared<const disc::Table>();
    // What the databases know that table by, computed once with it. Never null.
    std::shared_ptr<const disc::IdentifiantsDisque> ids =
        std::make_shared<const disc::IdentifiantsDisque>();
    QString source; // the drive or image opened
    State state = State::Stopped;
    int track = 0;      // the track heard, 0 with nothing to hear
    qint64 frame = 0;   // stereo frames of that track heard, from its INDEX 01
    bool image = false; // a disc image rather than a drive
    DriveIdentity drive;
    ReadOffset offset;

    const disc::Piste* heard() const { return track ? table->piste(track) : nullptr; }
};

// A disc to open: a drive's device path or an image's path (empty: the default drive), with
// the image already opened and checked when there is one.
struct CdSource {
    QString path;
    std::shared_ptr<disc::ImageDisque> image;
};

// Threads: every function is called on the thread that made the engine (the window's), and
// its signals are received there, posted from the engine's own threads (see MoteurCd.h).
// Only `open` waits (for the disc's table, at most about two seconds); every other command
// and `snapshot` return at once, whatever the drive or the sound server is doing.
class CdEngine : public QObject {
    Q_OBJECT
  public:
    // What follows a track's last sample: the next track (the disc ends after its last), the
    // same track's first, or the next track with the disc's first after its last.
    enum class Repeat { None, Track, Disc };

    // None fails visibly. `open` returns once the table is read, or after at most about two
    // seconds when the disc does not answer (it then finishes later); the others take effect
    // at once, what they ask of the drive (a speed, the tray) following in the background.
    virtual void open(const CdSource& source) = 0;
    virtual void close() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Back to the start of the track, or to the previous one within its first 3 seconds.
    virtual void previous() = 0;
    virtual void next() = 0;
    virtual void goToTrack(int number) = 0;
    // To that frame of an audio track (from its INDEX 01), heard from exactly that sample,
    // playing or paused as before; negative is the track's start, past its end the next track.
    // Anything else is ignored.
    virtual void seek(int track, qint64 frame) = 0;
    // Kept from disc to disc.
    virtual void setRepeat(Repeat repeat) = 0;
    // Every audio track once per pass in a random order (a new one at each pass), followed by
    // playing on, Next and Previous. Kept from disc to disc.
    virtual void setShuffle(bool on) = 0;
    // Opens the tray whatever the disc holds.
    virtual void eject() = 0;
    // The drive says its disc went in or out: look again, without waiting.
    virtual void discMayHaveChanged() = 0;
    // The read offset for that drive, applied when it is the one open; an unknown one makes
    // the engine look for it on a disc AccurateRip knows.
    virtual void setReadOffset(const DriveIdentity& drive, const ReadOffset& offset) = 0;
    // AccurateRip's pressings of the disc of those identifiers, each with a checksum per
    // audio track: what a drive's unknown offset is found from.
    virtual void setAccurateRip(const disc::IdentifiantsAccurateRip& ids,
                                const std::vector<disc::PressageAccurateRip>& pressings) = 0;
    // Now, with the position being heard at this moment.
    virtual CdSnapshot snapshot() const = 0;

  signals:
    // The disc, the state or the track heard has changed.
    void changed(const platform::CdSnapshot& now);
    // A track was heard from its first sample to its last without a jump (pauses allowed):
    // AccurateRip's checksums of what was read for it at that read offset, sent once its last
    // sample was heard. With an unknown offset the sums prove nothing.
    void trackVerified(int track, quint32 v1, quint32 v2, platform::ReadOffset offset);
    // The drive's offset was found from the disc and confirmed by a whole track.
    void offsetFound(platform::DriveIdentity drive, int samples);
};

} // namespace platform

Q_DECLARE_METATYPE(platform::CdSnapshot)
Q_DECLARE_METATYPE(platform::ReadOffset)
Q_DECLARE_METATYPE(platform::DriveIdentity)
