#pragma once
// The names of a copy of a disc, under the folder chosen for copies:
//   ALBUM ARTIST/YEAR - ALBUM (CD n)/NN - TITLE.flac
// or, for a disc nothing is known of, "Disque inconnu DISCID/Piste NN.flac". Every name is
// one that Linux and a FAT or NTFS stick both take, and a copy never goes into a folder that
// is there already: a second copy of a disc gets "... (2)" beside the first.

#include <QString>

namespace player {

struct AlbumCopie {
    QString artiste; // the album's artist
    QString titre;   // the album's title; empty when nothing is known of the disc
    int annee = 0;   // 0 when unknown
    int disque = 0;  // its number in a set of `disques` discs
    int disques = 0;
    QString discId; // MusicBrainz's disc ID, which names a disc nothing is known of
};

// A name any file system takes: the characters Windows refuses (/ \ : * ? " < > |) and
// control characters become '_', a leading dot (a hidden file) too; dots and spaces at its
// end are dropped, a name left empty is "_", a name of a Windows device (CON, NUL, COM1...)
// gets a '_' after it, and a name longer than 255 bytes of UTF-8 is cut, never inside a
// character. `fin` (an extension, a number) is kept whole after it.
QString nomDeFichier(const QString& nom, const QString& fin = {});

// "NN - TITLE.flac", or "Piste NN.flac" for a track without a title. Track 0 is the audio
// before track 1 (a hidden track).
QString nomDePiste(int numero, const QString& titre);

// The album's folder under the copies' folder, as a first copy names it.
QString dossierDAlbum(const AlbumCopie& album);

// Makes the album's folder under `racine` (made too when missing) and gives its path: the
// first of "NAME", "NAME (2)", "NAME (3)"... that is not there yet. Empty with a reason when
// it cannot be made.
QString creerDossierDAlbum(const QString& racine, const AlbumCopie& album, QString& raison);

} // namespace player
