#include "online/updater/Signature.h"

#include <QFile>
#include <optional>
#include <sodium.h>

namespace online {

namespace {

constexpr qsizetype Alg = 2, Id = 8;
constexpr char Commentaire[] = "untrusted comment: ";
constexpr char CommentaireSigne[] = "trusted comment: ";

const unsigned char* octets(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Strict base64 (padded, nothing else on the line) of exactly `longueur` bytes. The text is
// checked here, character by character: libsodium 1.0.18 takes any byte from 0x80 up for '/'.
std::optional<QByteArray> base64(const QByteArray& texte, qsizetype longueur) {
    const qsizetype caracteres = (longueur + 2) / 3 * 4, egal = (3 - longueur % 3) % 3;
    if (texte.size() != caracteres)
        return std::nullopt;
    for (qsizetype i = 0; i < caracteres; ++i) {
        const char c = texte[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (i < caracteres - egal ? !alphabet : c != '=')
            return std::nullopt;
    }
    QByteArray bin(longueur + 1, '\0'); // one byte more: a longer text is seen, not cut
    size_t lu = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(),
                          texte.constData(), texte.size(), nullptr, &lu, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        lu != static_cast<size_t>(longueur))
        return std::nullopt;
    bin.truncate(longueur);
    return bin;
}

// The BLAKE2b-512 of the file, read in blocks: what the prehashed form signs.
std::optional<QByteArray> empreinte(const QString& fichier) {
    QFile f(fichier);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_generichash_state etat;
    crypto_generichash_init(&etat, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray bloc(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(bloc.data(), bloc.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_generichash_update(&etat, octets(bloc), static_cast<unsigned long long>(n));
    }
    QByteArray h(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&etat, reinterpret_cast<unsigned char*>(h.data()), h.size());
    return h;
}

bool verifier(const QByteArray& signature, const unsigned char* message, qint64 longueur,
              const QByteArray& cle) {
    return crypto_sign_verify_detached(octets(signature), message,
                                       static_cast<unsigned long long>(longueur), octets(cle)) == 0;
}

// The legacy form signs the file itself; the package is mapped, not read into memory.
bool verifierFichier(const QString& fichier, const QByteArray& signature, const QByteArray& cle) {
    QFile f(fichier);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() == 0)
        return verifier(signature, octets(QByteArray()), 0, cle);
    const uchar* contenu = f.map(0, f.size());
    return contenu && verifier(signature, contenu, f.size(), cle);
}

} // namespace

bool SignatureValide(const QString& fichier, const QByteArray& signature,
                     const QByteArray& clePublique, const QByteArray& commentaire) {
    if (sodium_init() < 0 || signature.size() > PlafondSignature)
        return false;
    const std::optional<QByteArray> cle =
        base64(clePublique.trimmed(), Alg + Id + crypto_sign_PUBLICKEYBYTES);
    if (!cle || !cle->startsWith("Ed"))
        return false;

    QList<QByteArray> lignes = signature.split('\n');
    if (lignes.size() == 5 && lignes.last().isEmpty())
        lignes.removeLast();
    if (lignes.size() != 4)
        return false;
    for (QByteArray& ligne : lignes)
        if (ligne.endsWith('\r')) // the file may have crossed a server as text
            ligne.chop(1);
    if (!lignes[0].startsWith(Commentaire) || !lignes[2].startsWith(CommentaireSigne))
        return false;
    const std::optional<QByteArray> sig = base64(lignes[1], Alg + Id + crypto_sign_BYTES);
    const std::optional<QByteArray> globale = base64(lignes[3], crypto_sign_BYTES);
    if (!sig || !globale || sig->mid(Alg, Id) != cle->mid(Alg, Id))
        return false;
    const QByteArray pk = cle->mid(Alg + Id), s = sig->mid(Alg + Id);

    const QByteArray alg = sig->left(Alg);
    if (alg == "ED") {
        const std::optional<QByteArray> h = empreinte(fichier);
        if (!h || !verifier(s, octets(*h), h->size(), pk))
            return false;
    } else if (alg != "Ed" || !verifierFichier(fichier, s, pk)) {
        return false;
    }
    // The trusted comment is signed with the file's signature: neither can be swapped alone.
    const QByteArray texte = lignes[2].mid(qstrlen(CommentaireSigne));
    const QByteArray global = s + texte;
    return verifier(*globale, octets(global), global.size(), pk) && texte == commentaire;
}

} // namespace online
