// The shared conversions of texts to numbers and flags, and of 8-bit text.
#include "settings/Conversions.h"
#include "tests/settings/Outils.h"

#include <gtest/gtest.h>

#include <optional>

using namespace settings;
using outils::erreur;

namespace {

constexpr int Mismatch = 13, Overflow = 6;

} // namespace

TEST(Conversions, LeadingNumber) {
    const std::pair<const char*, double> cases[] = {
        {"12a", 12},    {"abc", 0},        {"-", 0},         {" 7 ", 7},    {"2.5", 2.5},
        {"3.5", 3.5},   {"-2.5", -2.5},    {"32768", 32768}, {"", 0},       {"1e2", 1},
        {".5", 0.5},    {"5.", 5},         {"+3", 3},        {"\t-4x", -4}, {"- 5", 0},
        {"1.2.3", 1.2}, {"  -.25", -0.25}, {"0x10", 0},      {"٣", 0},      {"007", 7}};
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(NombreEnTete(QString::fromUtf8(text)), expected) << text;
    EXPECT_EQ(erreur([] { NombreEnTete(QString(400, QLatin1Char('9'))); }), Overflow);
}

TEST(Conversions, WholeNumbers) {
    struct Case {
        const char* text;
        std::optional<int> value; // or the error raised
        int error = 0;
    };
    const Case cases16[] = {
        {"12a", {}, Mismatch},
        {"abc", {}, Mismatch},
        {"-", {}, Mismatch},
        {" 7 ", 7},
        {"\t7\t", 7},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"0.5", 0},
        {"1.5", 2},
        {"2.51", 3},
        {"32767", 32767},
        {"32768", {}, Overflow},
        {"-32768", -32768},
        {"-32769", {}, Overflow},
        {"32767.5", {}, Overflow},
        {"32767.4", 32767},
        {"", {}, Mismatch},
        {"   ", {}, Mismatch},
        {"1e2", 100},
        {"1E2", 100},
        {"1e", {}, Mismatch},
        {"1e999", {}, Overflow},
        {"-1e999", {}, Overflow},
        {"1e-999", 0},
        {"+5", 5},
        {"7 8", {}, Mismatch},
        {"٧", {}, Mismatch},
        {"007", 7},
        {".", {}, Mismatch},
        {"5.", 5},
    };
    for (const Case& c : cases16) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromUtf8(c.text);
        if (c.value) {
            EXPECT_EQ(Entier(t), *c.value);
            EXPECT_EQ(EntierLong(t), *c.value);
        } else {
            EXPECT_EQ(erreur([&] { Entier(t); }), c.error);
        }
    }
    const Case cases32[] = {
        {"32768", 32768},
        {"-32769", -32769},
        {"2147483647", 2147483647},
        {"-2147483648", int(-2147483648LL)},
        {"2147483648", {}, Overflow},
        {"-2147483649", {}, Overflow},
        {"2147483647.5", {}, Overflow},
        {"abc", {}, Mismatch},
        {"", {}, Mismatch},
    };
    for (const Case& c : cases32) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromUtf8(c.text);
        if (c.value)
            EXPECT_EQ(EntierLong(t), *c.value);
        else
            EXPECT_EQ(erreur([&] { EntierLong(t); }), c.error);
    }
}

TEST(Conversions, Flags) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"True", -1},  {"true", -1}, {"TRUE", -1}, {"tRuE", -1}, {" True ", -1}, {"False", 0},
        {"false", 0},  {"FALSE", 0}, {"0", 0},     {"1", -1},    {"-1", -1},     {"2.5", -1},
        {"0.0", 0},    {" 0 ", 0},   {"yes", {}},  {"no", {}},   {"", {}},       {"abc", {}},
        {"Truex", {}}, {"Vrai", {}}, {"1e2", -1},  {"-", {}}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        if (expected)
            EXPECT_EQ(Drapeau(t), *expected);
        else
            EXPECT_EQ(erreur([&] { Drapeau(t); }), Mismatch);
    }
}

TEST(Conversions, Windows1252Text) {
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = DepuisAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(VersAnsi(text), all); // every byte comes back
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    EXPECT_EQ(text[0x81], QChar(0x0081)); // unassigned: kept as is
    EXPECT_EQ(VersAnsi(QStringLiteral("é€ŒŸ")), QByteArray("\xE9\x80\x8C\x9F"));
    EXPECT_EQ(VersAnsi(QStringLiteral("a漢ā")), QByteArray("a??"));
    EXPECT_EQ(LignesAnsi({QStringLiteral("Langue=Français"), QString(), QStringLiteral("x")}),
              QByteArray("Langue=Fran\xE7"
                         "ais\r\n\r\nx\r\n"));
    EXPECT_EQ(LignesAnsi({}), QByteArray());
}
