// Runs the tests inside a Qt application on the offscreen platform unless a display is set.
// Executables that link the error box (online and above) report caught errors with it, as
// the program does; those below record them (tests/support/Rapports.h).
#if VORLAK_TEST_BOITE_ERREUR
#include "online/Erreurs.h"
#else
#include "tests/support/Rapports.h"
#endif

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
#if VORLAK_TEST_BOITE_ERREUR
    online::installerGererErreur();
#else
    testing_support::installerEnregistreur();
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
    return RUN_ALL_TESTS();
}
