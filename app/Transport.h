#pragma once
#include <QString>

namespace app {

class Main;

// Fills the drive list from the system's drives (the body of LettreCDROM).
void RemplirLecteurs(Main& m);
// The drive list's entry for a drive or an image (the same file under another name counts), or
// -1.
int TrouverLecteur(Main& m, const QString& entree);
// Adds an entry in its sorted place unless it is listed already; returns where it is.
int AjouterLecteur(Main& m, const QString& entree);
// Takes a drive that has gone out of the list; when it was the one chosen, it is ejected.
void RetirerLecteur(Main& m, const QString& entree);
// A drive's disc went in or out: the device looks again when that is its drive.
void DisqueChange(Main& m, const QString& entree);
// Picks an entry of the list as the user does (the Click of the drive list).
void ChoisirLecteur(Main& m, int index);
// Start-up stage 2: sets the device up and opens the default drive.
void InitialiserPeripherique(Main& m);
// A drive picked in the list: reopen the device on it and play.
void cbchoix_Click(Main& m);
// The play action: cover lookup, then "Play".
void Lecture(Main& m);
// One transport command as it stands.
void Commande(Main& m, const char* command);

} // namespace app
