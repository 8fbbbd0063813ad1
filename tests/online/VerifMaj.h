#pragma once
// The update check's fixture, shared by the check's own tests and the window's.
#include "online/Telecharger.h"
#include "settings/Langue.h"
#include "settings/Reglages.h"
#include "tests/online/Outils.h"
#include "tests/online/ServeurHttp.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace testing_support {

// The language file of the tests: the texts of the prompt and of the option's question.
inline const QByteArray LangueMaj = "[Brumo - Vorlak - Main]\r\n"
                                    "UpdateMess1=Une nouvelle version est disponible.\r\n"
                                    "UpdateMess2=Voulez-vous la t\xE9l\xE9"
                                    "charger ?%CRLF%Oui ou non.\r\n"
                                    "UpdateTitre=Mise \xE0 jour\r\n"
                                    "OptUpd=V\xE9rifier au d\xE9marrage ?\r\n"
                                    "OptionsTitre=Options\r\n"
                                    "BtnLecture=Lecture !\r\n";

// The update check with its files in the program folder and the published version on a local
// server, in a sandbox or in the window's harness.
template <class Bac> class VerificationMaj : public ::testing::Test {
  protected:
    void SetUp() override {
        h.services.download = &download;
        // The language file of the language the settings start with.
        settings::ChargerReglages();
        langue = settings::CheminLangue(settings::Reglages.Langue);
        settings::Reglages = {};
        QDir().mkpath(QFileInfo(langue).absolutePath());
        ecrireOctets(langue, LangueMaj);
        h.box.shown.clear();
        ecrire("Update.cfg", "url=" + serveur.url("/ver.txt") + "\r\nfile=version.txt\r\n");
        ecrire("version.txt", "ver=2.0.0.1\r\n");
        serveur.repondre("/ver.txt", Reponse::ok("ver=2.0.0.2\r\n"));
    }

    QString prog(const QString& name) const { return h.programFolder() + QLatin1Char('/') + name; }
    void ecrire(const QString& name, const QByteArray& bytes) { ecrireOctets(prog(name), bytes); }
    // The published version file's copy, in the user's own state folder.
    QString verTmp() const { return h.stateFolder() + QStringLiteral("/ver.tmp"); }

    // The identifiers of the error boxes shown, in order.
    std::vector<int> rapports() const {
        std::vector<int> ids;
        for (const fakes::Box& b : h.box.shown) {
            if (b.style != 20)
                continue;
            const qsizetype at = b.prompt.indexOf(QStringLiteral("ID : ")) + 5;
            ids.push_back(b.prompt.mid(at, b.prompt.indexOf(QLatin1Char('\r'), at) - at).toInt());
        }
        return ids;
    }
    size_t invites() const {
        return std::count_if(h.box.shown.begin(), h.box.shown.end(),
                             [](const fakes::Box& b) { return b.style == 68; });
    }

    online::QtDownload download;
    ServeurHttp serveur;
    Bac h;
    QString langue;
};

} // namespace testing_support
