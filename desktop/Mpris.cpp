#include "desktop/Mpris.h"
#include "online/DisqueOuvert.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace desktop {

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString BusName = QStringLiteral("org.mpris.MediaPlayer2.vorlak");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString TrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// How far the position may stray from the clients' reckoning before it counts as a jump: a
// status event comes about once a second, the shortest jump back is three seconds.
constexpr qint64 SeekTolerance = 1500000;
constexpr qint64 FramesPerSecond = disc::TramesParSecteur * disc::SecteursParSeconde;

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ yes)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)
  public:
    RootAdaptor(Mpris* service) : QDBusAbstractAdaptor(service), service_(service) {}
    bool yes() const { return true; }
    QString identity() const { return QStringLiteral("Vorlak"); }
    QString desktopEntry() const { return QStringLiteral("vorlak"); }
    QStringList uriSchemes() const { return Mpris::uriSchemes(); }
    QStringList mimeTypes() const { return Mpris::mimeTypes(); }

  public slots:
    void Raise() { service_->later(CommandesLecteur::Commande::Montrer); }
    void Quit() { service_->later(CommandesLecteur::Commande::Quitter); }

  private:
    Mpris* service_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(bool CanControl READ yes)
  public:
    PlayerAdaptor(Mpris* service) : QDBusAbstractAdaptor(service), service_(service) {}
    QString playbackStatus() const { return service_->playbackStatus(); }
    double one() const { return 1.0; }
    QVariantMap metadata() const { return service_->metadata(); }
    qlonglong position() const { return service_->positionUs(); }
    bool yes() const { return true; }
    bool canSeek() const { return service_->canSeek(); }
    QString loopStatus() const { return service_->loopStatus(); }
    void setLoopStatus(const QString& status) { service_->setLoopStatus(status); }
    bool shuffle() const { return service_->shuffle(); }
    void setShuffle(bool on) { service_->setShuffle(on); }

  public slots:
    void Play() { service_->later(CommandesLecteur::Commande::Lecture); }
    void Pause() { service_->later(CommandesLecteur::Commande::Pause); }
    void PlayPause() {
        const bool joue = service_->snapshot().state == platform::CdSnapshot::State::Playing;
        service_->later(joue ? CommandesLecteur::Commande::Pause
                             : CommandesLecteur::Commande::Lecture);
    }
    void Stop() { service_->later(CommandesLecteur::Commande::Stop); }
    void Next() { service_->later(CommandesLecteur::Commande::Suivante); }
    void Previous() { service_->later(CommandesLecteur::Commande::Precedente); }
    void Seek(qlonglong offset) {
        QTimer::singleShot(0, service_, [s = service_, offset] { s->seek(offset); });
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        QTimer::singleShot(0, service_, [s = service_, id = track.path(), position] {
            s->setPosition(id, position);
        });
    }
    // A disc image's file:// address or a drive's cdda:// one: listed, picked and played, and
    // the window comes to the front (as from another launch of the program).
    void OpenUri(const QString& uri) { service_->open({uri}, true); }

  signals:
    void Seeked(qlonglong position);

  private:
    Mpris* service_;
};

// The disc's audio tracks; the disc is what it is, so the list cannot be edited.
class TrackListAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.TrackList")
    Q_PROPERTY(QList<QDBusObjectPath> Tracks READ tracks)
    Q_PROPERTY(bool CanEditTracks READ no)
  public:
    TrackListAdaptor(Mpris* service) : QDBusAbstractAdaptor(service), service_(service) {}
    QList<QDBusObjectPath> tracks() const { return service_->tracks(); }
    bool no() const { return false; }

  public slots:
    QList<QVariantMap> GetTracksMetadata(const QList<QDBusObjectPath>& ids) {
        return service_->tracksMetadata(ids);
    }
    void AddTrack(const QString&, const QDBusObjectPath&, bool) {}
    void RemoveTrack(const QDBusObjectPath&) {}
    void GoTo(const QDBusObjectPath& track) {
        QTimer::singleShot(0, service_, [s = service_, id = track.path()] { s->goTo(id); });
    }

  signals:
    void TrackListReplaced(const QList<QDBusObjectPath>& tracks,
                           const QDBusObjectPath& currentTrack);
    void TrackAdded(const QVariantMap& metadata, const QDBusObjectPath& afterTrack);
    void TrackRemoved(const QDBusObjectPath& track);
    void TrackMetadataChanged(const QDBusObjectPath& track, const QVariantMap& metadata);

  private:
    Mpris* service_;
};

// Another launch's further discs, only listed. Not part of MPRIS: the program's own.
class DiscsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "fr.brumo_rerezazarada.Vorlak")
  public:
    DiscsAdaptor(Mpris* service) : QDBusAbstractAdaptor(service), service_(service) {}

  public slots:
    void List(const QStringList& uris) { service_->open(uris, false); }

  private:
    Mpris* service_;
};

} // namespace

Mpris::Mpris(CommandesLecteur& commandes, online::DisqueOuvert* disque, QObject* parent)
    : QObject(parent), commandes_(commandes), disque_(disque) {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    new TrackListAdaptor(this);
    new DiscsAdaptor(this);
    qDBusRegisterMetaType<QList<QVariantMap>>();
    trackEnd_ = new QTimer(this);
    trackEnd_->setSingleShot(true);
    connect(trackEnd_, &QTimer::timeout, this, [this] { changed(commandes_.maintenant()); });
}

QStringList Mpris::uriSchemes() {
    return {QStringLiteral("file"), QStringLiteral("cdda")};
}

QStringList Mpris::mimeTypes() {
    return {QStringLiteral("application/x-cue"), QStringLiteral("application/x-cdrdao-toc"),
            QStringLiteral("application/x-nrg"), QStringLiteral("x-content/audio-cdda")};
}

bool Mpris::handOver(const QStringList& uris) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(BusName))
        return false;
    auto call = [&](const QString& interface, const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(BusName, ObjectPath, interface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    };
    if (uris.size() > 1 &&
        !call(QLatin1String(DiscsInterface), QStringLiteral("List"), {uris.mid(1)}))
        return false;
    if (uris.isEmpty())
        return call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"), {});
    return call(PlayerInterface, QStringLiteral("OpenUri"), {uris.first()});
}

void Mpris::open(const QStringList& uris, bool play) {
    QTimer::singleShot(0, this, [this, uris, play] {
        commandes_.ouvrir(uris, play);
        if (play)
            commandes_.executer(CommandesLecteur::Commande::Montrer);
    });
}

Mpris::~Mpris() {
    if (!busName_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath);
        bus.unregisterService(busName_);
    }
}

bool Mpris::start(const platform::CdSnapshot& s) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerObject(ObjectPath, this))
        return false;
    QString name = BusName;
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(ObjectPath);
            return false;
        }
    }
    busName_ = name;
    garder(s);
    lastStatus_ = playbackStatus();
    lastMetadata_ = metadata();
    lastCanSeek_ = canSeek();
    lastTable_ = snapshot_.table;
    lastPosition_ = onDiscUs(snapshot_);
    positionClock_.start();
    if (disque_)
        connect(disque_, &online::DisqueOuvert::change, this, &Mpris::tellKnown);
    return true;
}

void Mpris::changed(const platform::CdSnapshot& s) {
    garder(s);
    // The snapshot just handed is now: what it tells is told as it is.
    remis_ = true;
    emitChanges();
    remis_ = false;
}

void Mpris::garder(const platform::CdSnapshot& s) {
    snapshot_ = s;
    snapshotClock_.start();
}

platform::CdSnapshot Mpris::snapshot() const {
    // While playing, the position runs on from the one handed, as the clients reckon it.
    platform::CdSnapshot s = snapshot_;
    if (remis_)
        return s;
    const disc::Piste* t = s.heard();
    if (s.state == platform::CdSnapshot::State::Playing && t && snapshotClock_.isValid())
        s.frame = std::min(s.frame + snapshotClock_.elapsed() * FramesPerSecond / 1000,
                           qint64(s.table->longueurEntendue(*t)) * disc::TramesParSecteur);
    return s;
}

void Mpris::later(CommandesLecteur::Commande c) {
    QTimer::singleShot(0, this, [this, c] { commandes_.executer(c); });
}

QString Mpris::playbackStatus() const {
    switch (snapshot().state) {
    case platform::CdSnapshot::State::Playing:
        return QStringLiteral("Playing");
    case platform::CdSnapshot::State::Paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QVariantMap Mpris::metadata() const {
    const platform::CdSnapshot s = snapshot();
    const disc::Piste* t = s.heard();
    if (!t)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NoTrack))}};
    return metadataOf(*s.table, *t);
}

QVariantMap Mpris::metadataOf(const disc::Table& disc, const disc::Piste& t) const {
    online::Affichage a =
        disque_ ? disque_->affichage(disc, t.numero) : online::afficher(disc, nullptr, t.numero);
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId(&t))));
    m.insert(QStringLiteral("mpris:length"), microseconds(disc.longueurEntendue(t)));
    m.insert(QStringLiteral("xesam:trackNumber"), t.numero);
    // Without a title, the window's own word for a track, in the language chosen.
    QString word =
        settings::TexteLangue(QStringLiteral("Brumo - Vorlak - Main"), QStringLiteral("Piste"));
    if (word.isEmpty())
        word = QStringLiteral("Piste");
    const QString title = a.titre.trimmed();
    m.insert(QStringLiteral("xesam:title"),
             title.isEmpty() ? word + QLatin1Char(' ') + QString::number(t.numero) : title);
    const auto list = [&](const char* key, const QString& value) {
        if (!value.trimmed().isEmpty())
            m.insert(QLatin1String(key), QStringList{value.trimmed()});
    };
    list("xesam:artist", a.artiste);
    list("xesam:albumArtist", a.artisteAlbum);
    if (!a.album.trimmed().isEmpty())
        m.insert(QStringLiteral("xesam:album"), a.album.trimmed());
    if (a.disque > 0)
        m.insert(QStringLiteral("xesam:discNumber"), a.disque);
    if (!a.pochette.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(a.pochette).toString());
    if (disque_)
        list("xesam:comment", disque_->verdict(disc, t.numero));
    return m;
}

void Mpris::tellKnown() {
    emitChanges();
    const platform::CdSnapshot s = snapshot();
    for (const disc::Piste* p : s.table->audibles()) {
        QDBusMessage changed = QDBusMessage::createSignal(ObjectPath, TrackListInterface,
                                                          QStringLiteral("TrackMetadataChanged"));
        changed << QVariant::fromValue(QDBusObjectPath(trackId(p)))
                << QVariant::fromValue(metadataOf(*s.table, *p));
        QDBusConnection::sessionBus().send(changed);
    }
}

QList<QDBusObjectPath> Mpris::tracks() const {
    QList<QDBusObjectPath> ids;
    for (const disc::Piste* p : snapshot().table->audibles())
        ids << QDBusObjectPath(trackId(p));
    return ids;
}

QList<QVariantMap> Mpris::tracksMetadata(const QList<QDBusObjectPath>& ids) const {
    const platform::CdSnapshot s = snapshot();
    QList<QVariantMap> list;
    // Ids of no track of the disc are left out.
    for (const QDBusObjectPath& id : ids)
        for (const disc::Piste* p : s.table->audibles())
            if (trackId(p) == id.path())
                list << metadataOf(*s.table, *p);
    return list;
}

void Mpris::goTo(const QString& id) {
    for (const disc::Piste* p : snapshot_.table->audibles())
        if (trackId(p) == id) {
            commandes_.allerA(p->numero);
            return;
        }
}

namespace {
const std::pair<platform::CdEngine::Repeat, QLatin1String> LoopStatuses[] = {
    {platform::CdEngine::Repeat::None, QLatin1String("None")},
    {platform::CdEngine::Repeat::Track, QLatin1String("Track")},
    {platform::CdEngine::Repeat::Disc, QLatin1String("Playlist")}};
} // namespace

QString Mpris::loopStatus() const {
    return settings::Reglages.Boucle;
}

void Mpris::setLoopStatus(const QString& status) {
    if (status == settings::Reglages.Boucle)
        return;
    for (const auto& [repeat, name] : LoopStatuses)
        if (status == name) {
            settings::Reglages.Boucle = status;
            commandes_.appliquerOrdre();
            tellChanged(QStringLiteral("LoopStatus"), status);
        }
}

bool Mpris::shuffle() const {
    return settings::Reglages.Aleatoire;
}

void Mpris::setShuffle(bool on) {
    if (on == settings::Reglages.Aleatoire)
        return;
    settings::Reglages.Aleatoire = on;
    commandes_.appliquerOrdre();
    tellChanged(QStringLiteral("Shuffle"), on);
}

platform::CdEngine::Repeat Mpris::repetition(const QString& loopStatus) {
    for (const auto& [repeat, name] : LoopStatuses)
        if (loopStatus == name)
            return repeat;
    return platform::CdEngine::Repeat::None;
}

void Mpris::tellChanged(const QString& property, const QVariant& value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << PlayerInterface << QVariantMap{{property, value}} << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

QString Mpris::trackId(const disc::Piste* t) {
    return QStringLiteral("/org/mpris/MediaPlayer2/Track/%1").arg(t->numero);
}

bool Mpris::canSeek() const {
    return !snapshot().table->audibles().empty();
}

void Mpris::seek(qint64 offsetUs) {
    const platform::CdSnapshot s = snapshot();
    const disc::Piste* t = s.heard();
    if (!t)
        return;
    const qint64 here = positionUs(s);
    const qint64 length = microseconds(s.table->longueurEntendue(*t));
    // Compared before adding, so that no offset overflows.
    if (offsetUs >= length - here) {
        commandes_.executer(CommandesLecteur::Commande::Suivante);
        platform::CdSnapshot at = commandes_.maintenant();
        if (at.track == s.track && at.frame >= s.frame)
            return;   // no next track: nothing moved
        at.frame = 0; // told as of the jump, though playing may have gone on since
        tellJump(at);
    } else {
        seekTo(s, offsetUs < -here ? 0 : here + offsetUs);
    }
}

void Mpris::setPosition(const QString& id, qint64 positionUs) {
    const platform::CdSnapshot s = snapshot();
    const disc::Piste* t = s.heard();
    if (!t || id != trackId(t) || positionUs < 0 ||
        positionUs >= microseconds(s.table->longueurEntendue(*t)))
        return;
    seekTo(s, positionUs);
}

void Mpris::seekTo(const platform::CdSnapshot& s, qint64 positionUs) {
    // The first sample at or after that time, so that a position read back seeks to itself.
    const qint64 frame = (positionUs * FramesPerSecond + 999999) / 1000000;
    commandes_.chercher(s.track, frame);
    platform::CdSnapshot at = commandes_.maintenant();
    if (at.track == s.track)
        at.frame = frame; // as of the jump
    tellJump(at);
}

void Mpris::tellJump(const platform::CdSnapshot& s) {
    garder(s);
    lastPosition_ = onDiscUs(s);
    positionClock_.restart();
    QDBusMessage seeked =
        QDBusMessage::createSignal(ObjectPath, PlayerInterface, QStringLiteral("Seeked"));
    seeked << qlonglong(positionUs(s));
    QDBusConnection::sessionBus().send(seeked);
}

qint64 Mpris::microseconds(qint64 sectors) {
    return sectors * 1000000 / disc::SecteursParSeconde;
}

qint64 Mpris::positionUs(const platform::CdSnapshot& s) {
    // To the sample, so that a seek reads back as asked.
    return s.frame * 1000000 / FramesPerSecond;
}

qint64 Mpris::positionUs() const {
    return positionUs(snapshot());
}

qint64 Mpris::onDiscUs(const platform::CdSnapshot& s) {
    const disc::Piste* t = s.heard();
    qint64 before = 0;
    for (const disc::Piste* p : s.table->audibles())
        if (t && p->index1 < t->index1)
            before += s.table->longueurEntendue(*p);
    return microseconds(before) + positionUs(s);
}

void Mpris::watchTrackEnd(const platform::CdSnapshot& s) {
    trackEnd_->stop();
    const disc::Piste* t = s.heard();
    if (s.state != platform::CdSnapshot::State::Playing || !t)
        return;
    const qint64 leftMs = (microseconds(s.table->longueurEntendue(*t)) - positionUs(s)) / 1000;
    // Past the reckoned end (the sound server's delay), look again shortly; far past it the
    // lengths are wrong, and the status events will do.
    if (leftMs > -2000)
        trackEnd_->start(int(std::clamp<qint64>(leftMs + 20, 20, 24 * 3600 * 1000)));
}

void Mpris::emitChanges() {
    QVariantMap changed;
    const bool wasPlaying = lastStatus_ == QLatin1String("Playing");
    const QString status = playbackStatus();
    if (status != lastStatus_)
        changed.insert(QStringLiteral("PlaybackStatus"), lastStatus_ = status);
    const QVariantMap meta = metadata();
    if (meta != lastMetadata_)
        changed.insert(QStringLiteral("Metadata"), lastMetadata_ = meta);
    if (canSeek() != lastCanSeek_)
        changed.insert(QStringLiteral("CanSeek"), lastCanSeek_ = !lastCanSeek_);
    const std::shared_ptr<const disc::Table> table = snapshot().table;
    if (table != lastTable_ && !(*table == *lastTable_)) {
        QDBusMessage replaced = QDBusMessage::createSignal(ObjectPath, TrackListInterface,
                                                           QStringLiteral("TrackListReplaced"));
        // The snapshot is kept while its track is read: it may hold the only copy of the table.
        const platform::CdSnapshot at = snapshot();
        const disc::Piste* heard = at.heard();
        replaced << QVariant::fromValue(tracks())
                 << QVariant::fromValue(QDBusObjectPath(heard ? trackId(heard) : NoTrack));
        QDBusConnection::sessionBus().send(replaced);
    }
    lastTable_ = table;
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(
            ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << PlayerInterface << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }
    // Clients move the position on by themselves while playing and hold it otherwise; a jump
    // (Prev, Next, Stop, the disc's end) is told by Seeked, or they would go on showing the
    // old place. Reckoned on the disc's whole stream, so that playing on into the next track
    // is no jump, and going back into the previous one is one.
    const platform::CdSnapshot s = snapshot();
    const qint64 onDisc = onDiscUs(s);
    const qint64 expected = lastPosition_ + (wasPlaying ? positionClock_.elapsed() * 1000 : 0);
    if (std::llabs(onDisc - expected) > SeekTolerance) {
        tellJump(s);
    } else {
        lastPosition_ = onDisc;
        positionClock_.restart();
    }
    // The next track's metadata as soon as it is heard, not at the next status event.
    watchTrackEnd(s);
}

} // namespace desktop

#include "Mpris.moc"
