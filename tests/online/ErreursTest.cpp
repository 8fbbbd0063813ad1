// A caught error, in whichever layer the routine that caught it is, reaches the error box.
#include "platform/Erreur.h"
#include "settings/Fonctions.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

TEST(Erreurs, AFileHelpersErrorShowsTheBoxWithItsIdentifier) {
    testing_support::Sandbox h;
    for (const QString& bad : {h.dir.path() + QStringLiteral("/missing"), h.dir.path() + '/'}) {
        SCOPED_TRACE(bad.toStdString());
        h.box.shown.clear();
        EXPECT_EQ(settings::LireFichier(bad), QString());
        ASSERT_EQ(h.box.shown.size(), 1u);
        EXPECT_TRUE(h.box.shown[0].prompt.endsWith(QStringLiteral("ID : 34\r\n\r\n\r\n")));
        EXPECT_EQ(platform::Err().number, 0);
    }
}
