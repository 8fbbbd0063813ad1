#pragma once
// The maker's signature of a downloaded package, in minisign's format (Ed25519 by
// libsodium): a file of four lines, the untrusted comment, the signature, the trusted
// comment and the signature of that comment.
#include <QByteArray>
#include <QString>

namespace online {

// The largest signature file taken; minisign's own are under 400 bytes.
inline constexpr qint64 PlafondSignature = 4096;

// True only when `signature` is a well-formed minisign signature of the whole file by
// `clePublique` (the base64 line of minisign's public key file), in the prehashed or the
// legacy form, with both signatures valid, the key identifier the key's own, and a trusted
// comment that is exactly `commentaire`. Any fault of form gives false.
bool SignatureValide(const QString& fichier, const QByteArray& signature,
                     const QByteArray& clePublique, const QByteArray& commentaire);

} // namespace online
