#pragma once
// The addresses and the access code of the online services. Each is a build setting that an
// environment variable of the same purpose overrides at run time (see README), read anew at
// every use.
#include <QString>

namespace platform {

// The maker's web site (VORLAK_SITE), ending in "/" as configured.
QString SiteEditeur();
// The address of the maker's bug-report script (VORLAK_BUG_URL).
QString AdresseBug();
// The access code that every error report carries (VORLAK_ACCESS_CODE).
QString CodeAcces();

// The disc databases (VORLAK_MUSICBRAINZ_SERVER, VORLAK_COVERART_SERVER,
// VORLAK_ACCURATERIP_SERVER): scheme, host and optional port, without a final "/".
QString ServeurMusicBrainz();
QString ServeurPochettes();
QString ServeurAccurateRip();

// An address read from the update files: when the maker's site is overridden, an address on
// the site as built points at the overriding site instead.
QString SurSiteEditeur(const QString& address);

} // namespace platform
