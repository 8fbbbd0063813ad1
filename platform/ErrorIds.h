#pragma once
// The fixed number of each routine that catches errors; it names the routine in the error
// box and in the report.
namespace Id {
constexpr int cbchoixClick = 0;
constexpr int Command1Click = 1;
constexpr int Command2Click = 2;
constexpr int Command3Click = 3;
constexpr int Command4Click = 4;
constexpr int Command5Click = 5;
constexpr int Command6Click = 6;
constexpr int Command7Click = 7;
constexpr int MainLoad = 8;
constexpr int MainResize = 9;
constexpr int MainUnload = 10;
constexpr int ImgcdaudClick = 11;
constexpr int mnuAproposClick = 12;
constexpr int mnuAstuceClick = 13;
constexpr int mnuLangueClick = 14;
constexpr int mnuQuitterClick = 15;
constexpr int mnureduireClick = 16;
constexpr int StatusUpdate = 17;
constexpr int LettreCDROM = 18;
constexpr int PichookMouseDown = 19;
constexpr int txtvolumeChange = 20;
constexpr int mnuOptUpdClick = 20; // shared with the volume box
constexpr int volmMouseDown = 21;
constexpr int volpMouseDown = 22;
constexpr int mnuUpdClick = 23;
constexpr int AproposLoad = 24;
constexpr int Label13Click = 25;
constexpr int Label14Click = 26;
constexpr int Label4Click = 27;
constexpr int LangueformLoad = 28;
constexpr int List1Click = 29;
constexpr int LireIni = 30;
constexpr int DossierSpecial = 31;
constexpr int FichierOccupe = 32;
constexpr int VerifierMaj = 33;
constexpr int LireFichier = 34;
// The online disc information: the Options menu's two items, the album chooser, and what the
// window does when the disc, its titles, its cover or a track's checksums arrive.
constexpr int mnuAlbumClick = 35;    // showing the album chooser
constexpr int mnuInternetClick = 36; // titles and covers from the Internet, on or off
constexpr int AlbumLoad = 37;        // filling the album chooser
constexpr int AlbumChoix = 38;       // a release chosen in it
constexpr int AlbumAjouter = 39;     // its button to MusicBrainz's page that adds the disc
constexpr int InfosDisque = 40;      // a disc opened, its titles or its cover arrived
constexpr int PisteVerifiee = 41;    // a track's checksums, or AccurateRip's answer, arrived
constexpr int mnuCopierClick = 42;   // copying the disc
} // namespace Id
