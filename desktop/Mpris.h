#pragma once
// The desktop's media controls (media keys, sound menu, lock screen) speak MPRIS 2 on the
// session bus; their calls run the same handlers as the window's buttons and menu. Every
// property is answered from the engine's snapshot last handed to `changed`. Lives on the
// window's thread.
#include "desktop/CommandesLecteur.h"
#include "platform/CdEngine.h"

#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>

namespace online {
class DisqueOuvert;
}

namespace desktop {

class Mpris : public QObject {
    Q_OBJECT
  public:
    // What is known of the disc online, when anything is (may be null).
    Mpris(CommandesLecteur& commandes, online::DisqueOuvert* disque, QObject* parent = nullptr);
    ~Mpris() override;

    // Joins the session bus, the engine doing what `s` says; false (and nothing else happens)
    // when there is no bus.
    bool start(const platform::CdSnapshot& s);
    // The engine's state changed (or a second went by): tells the clients what changed.
    void changed(const platform::CdSnapshot& s);
    // The bus name taken: org.mpris.MediaPlayer2.vorlak, or a per-process one when another
    // copy already has it.
    QString busName() const { return busName_; }

    // The snapshot last handed, its position run on while playing.
    platform::CdSnapshot snapshot() const;
    QString playbackStatus() const;
    QVariantMap metadata() const;
    // The track list: every audio track of the disc, with its metadata.
    QList<QDBusObjectPath> tracks() const;
    QList<QVariantMap> tracksMetadata(const QList<QDBusObjectPath>& ids) const;
    // Plays that track of the disc; an id of none is ignored.
    void goTo(const QString& trackId);
    qint64 positionUs() const;
    // While a disc is open.
    bool canSeek() const;
    // "None", "Track" or "Playlist"; anything else is ignored.
    QString loopStatus() const;
    void setLoopStatus(const QString& status);
    bool shuffle() const;
    void setShuffle(bool on);
    // The engine's repeat for a loop status ("None" for anything unknown).
    static platform::CdEngine::Repeat repetition(const QString& loopStatus);
    // As MPRIS asks: by an offset from the position (before the track's start: its start;
    // past its end: Next), or to a position of the track heard (ignored when the track is
    // another one or the position lies outside it). Run from the event loop.
    void seek(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);

    // Runs a window action from the event loop, so that the bus call is answered at once
    // even when the action shows a box.
    void later(CommandesLecteur::Commande c);
    // Discs handed over the bus (file:// or cdda:// addresses), opened from the event loop:
    // the first played and the window raised, or all only listed.
    void open(const QStringList& uris, bool play);

    // Hands a launch's discs (addresses; none: only come to the front) to the copy that
    // already owns the media controls' name on the session bus. False when there is no bus,
    // no such copy, or it did not answer: this launch then runs alone.
    static bool handOver(const QStringList& uris);

    // What OpenUri takes.
    static QStringList uriSchemes();
    static QStringList mimeTypes();
    // The interface and method by which another launch lists further discs.
    static constexpr const char* DiscsInterface = "fr.brumo_rerezazarada.Vorlak";

  private:
    void garder(const platform::CdSnapshot& s);
    void emitChanges();
    // Tells the clients of a property of the player changed by a client's call.
    void tellChanged(const QString& property, const QVariant& value);
    // To that place of the track heard, then tells the clients where playback now is.
    void seekTo(const platform::CdSnapshot& s, qint64 positionUs);
    // Tells the clients of a jump (Seeked), and reckons on from there.
    void tellJump(const platform::CdSnapshot& s);
    static QString trackId(const disc::Piste* t);
    // CD-Text, then what the online databases know, then the window's word for a track.
    QVariantMap metadataOf(const disc::Table& disc, const disc::Piste& t) const;
    // What is known of the disc changed: the metadata again, and each track's in the list.
    void tellKnown();
    static qint64 microseconds(qint64 sectors);
    static qint64 positionUs(const platform::CdSnapshot& s);
    // The position on the disc's continuous stream of audio tracks.
    static qint64 onDiscUs(const platform::CdSnapshot& s);
    // While playing, looks again when the heard track should end.
    void watchTrackEnd(const platform::CdSnapshot& s);

    CommandesLecteur& commandes_;
    online::DisqueOuvert* disque_;
    platform::CdSnapshot snapshot_;
    QElapsedTimer snapshotClock_; // since it was handed
    bool remis_ = false;          // while a snapshot just handed is told
    QString busName_;
    QString lastStatus_;
    QVariantMap lastMetadata_;
    bool lastCanSeek_ = false;
    std::shared_ptr<const disc::Table> lastTable_; // whose tracks the list last told
    qint64 lastPosition_ = 0;     // on the disc's stream, in microseconds, as last told
    QElapsedTimer positionClock_; // since then
    QTimer* trackEnd_ = nullptr;
};

} // namespace desktop
