#include "platform/Adresses.h"

#include "BuildConfig.h"

namespace platform {

namespace {
QString setting(const char* variable, const char* built) {
    const QString v = qEnvironmentVariable(variable);
    return v.isEmpty() ? QString::fromUtf8(built) : v;
}
} // namespace

QString SiteEditeur() {
    return setting("VORLAK_SITE", VORLAK_SITE);
}
QString AdresseBug() {
    return setting("VORLAK_BUG_URL", VORLAK_BUG_ADDRESS);
}
QString CodeAcces() {
    return setting("VORLAK_ACCESS_CODE", VORLAK_ACCESS_CODE);
}

namespace {
QString serveur(const char* variable, const char* built) {
    QString v = setting(variable, built);
    while (v.endsWith(QLatin1Char('/')))
        v.chop(1);
    return v;
}
} // namespace

QString ServeurMusicBrainz() {
    return serveur("VORLAK_MUSICBRAINZ_SERVER", VORLAK_MUSICBRAINZ_SERVER);
}
QString ServeurPochettes() {
    return serveur("VORLAK_COVERART_SERVER", VORLAK_COVERART_SERVER);
}
QString ServeurAccurateRip() {
    return serveur("VORLAK_ACCURATERIP_SERVER", VORLAK_ACCURATERIP_SERVER);
}

QString SurSiteEditeur(const QString& address) {
    const QString built = QString::fromUtf8(VORLAK_SITE);
    QString site = SiteEditeur();
    if (built.isEmpty() || site == built || !address.startsWith(built))
        return address;
    if (built.endsWith(QLatin1Char('/')) && !site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return site + address.mid(built.size());
}

} // namespace platform
