#include "online/MusicBrainz.h"

#include "disc/Identifiants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace online {

namespace {

// A JSON null (an unknown country or barcode) reads as empty.
QString texte(const QJsonValue& v) {
    return v.isString() ? v.toString() : QString();
}

bool tientLeDisque(const QJsonObject& medium, const QString& discId) {
    for (const QJsonValue& d : medium.value(QLatin1String("discs")).toArray())
        if (d.toObject().value(QLatin1String("id")).toString() == discId)
            return true;
    return false;
}

// The artists' IDs of an artist credit, in its order.
QStringList artistesDuCredit(const QJsonValue& artistCredit) {
    QStringList ids;
    for (const QJsonValue& nom : artistCredit.toArray()) {
        const QString id = texte(
            nom.toObject().value(QLatin1String("artist")).toObject().value(QLatin1String("id")));
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

} // namespace

bool estMbid(const QString& s) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(s).hasMatch();
}

QString credit(const QJsonValue& artistCredit) {
    QString s;
    for (const QJsonValue& nom : artistCredit.toArray()) {
        const QJsonObject o = nom.toObject();
        QString n = texte(o.value(QLatin1String("name")));
        if (n.isEmpty())
            n = texte(o.value(QLatin1String("artist")).toObject().value(QLatin1String("name")));
        s += n + texte(o.value(QLatin1String("joinphrase")));
    }
    return s;
}

std::optional<std::vector<Parution>>
lireParutions(const QByteArray& json, const disc::IdentifiantMusicBrainz& id, bool floue) {
    const QString discId = QString::fromStdString(id.id);
    QJsonParseError erreur{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erreur);
    if (erreur.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue releases = doc.object().value(QLatin1String("releases"));
    if (!releases.isArray())
        return std::nullopt;
    // The disc's tracks as MusicBrainz counts them: from the first (a leading data track
    // too) to the last audio one.
    const QStringList toc = QString::fromStdString(id.toc).split(QLatin1Char('+'));
    const int premiere = toc.value(0).toInt();
    const int pistes = toc.value(1).toInt() - premiere + 1;

    std::vector<Parution> parutions;
    for (const QJsonValue& rv : releases.toArray()) {
        const QJsonObject r = rv.toObject();
        const QJsonArray media = r.value(QLatin1String("media")).toArray();
        for (const QJsonValue& mv : media) {
            const QJsonObject m = mv.toObject();
            const bool celuiCi = floue ? m.value(QLatin1String("track-count")).toInt() == pistes
                                       : tientLeDisque(m, discId);
            if (!celuiCi)
                continue;
            Parution p;
            p.mbid = texte(r.value(QLatin1String("id")));
            if (!estMbid(p.mbid))
                break;
            p.titre = texte(r.value(QLatin1String("title")));
            p.artiste = credit(r.value(QLatin1String("artist-credit")));
            p.artistesIds = artistesDuCredit(r.value(QLatin1String("artist-credit")));
            p.groupe = texte(
                r.value(QLatin1String("release-group")).toObject().value(QLatin1String("id")));
            p.date = texte(r.value(QLatin1String("date")));
            p.pays = texte(r.value(QLatin1String("country")));
            p.codeBarres = texte(r.value(QLatin1String("barcode")));
            p.format = texte(m.value(QLatin1String("format")));
            p.disque = std::max(m.value(QLatin1String("position")).toInt(), 1);
            p.disques = std::max<int>(media.size(), 1);
            p.pochette = r.value(QLatin1String("cover-art-archive"))
                             .toObject()
                             .value(QLatin1String("front"))
                             .toBool();
            // Tracks come in order from track-offset on; newer servers tell each position.
            int position = m.value(QLatin1String("track-offset")).toInt();
            for (const QJsonValue& tv : m.value(QLatin1String("tracks")).toArray()) {
                const QJsonObject piste = tv.toObject();
                position = piste.value(QLatin1String("position")).toInt(position + 1);
                if (position < 1 || position > pistes)
                    continue;
                const int numero = premiere + position - 1;
                // The track's own title: a release may name a recording otherwise.
                p.titres[numero] = texte(piste.value(QLatin1String("title")));
                QJsonValue ac = piste.value(QLatin1String("artist-credit"));
                if (!ac.isArray())
                    ac = piste.value(QLatin1String("recording"))
                             .toObject()
                             .value(QLatin1String("artist-credit"));
                p.artistes[numero] = credit(ac);
                p.artistesPistesIds[numero] = artistesDuCredit(ac);
                p.pistesIds[numero] = texte(piste.value(QLatin1String("id")));
                p.enregistrements[numero] = texte(
                    piste.value(QLatin1String("recording")).toObject().value(QLatin1String("id")));
            }
            parutions.push_back(std::move(p));
            break;
        }
    }
    return parutions;
}

int parutionPreferee(const std::vector<Parution>& parutions) {
    int meilleure = -1;
    auto avant = [](const Parution& a, const Parution& b) {
        if (a.pochette != b.pochette)
            return a.pochette;
        if (a.date.isEmpty() != b.date.isEmpty())
            return b.date.isEmpty();
        return a.date < b.date;
    };
    for (int i = 0; i < int(parutions.size()); ++i)
        if (meilleure < 0 || avant(parutions[i], parutions[meilleure]))
            meilleure = i;
    return meilleure;
}

} // namespace online
