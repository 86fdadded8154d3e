#pragma once
// Verification of update installers: DSA over SHA-1, key and signature read from
// PEM/DER by a small bounded walker, the arithmetic done by OpenSSL.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace mirevo {

// True when `signature` (base64 of the DER SEQUENCE {r, s}) is a valid DSA signature
// of SHA-1(`message`) under the DSA public key in `publicKeyPem`. Never throws; every
// malformed input gives false.
bool verifyUpdateSignature(const QByteArray &message, const QString &publicKeyPem, const QString &signature);

namespace update_signature {

// Limits that keep a crafted key or signature from costing more than a glance.
inline constexpr int kMaxDepth = 8;              // nested SEQUENCE / BIT STRING levels
inline constexpr qsizetype kMaxDerBytes = 16384; // whole DER input
inline constexpr qsizetype kMaxIntegerBytes = 1025; // 8192-bit value plus a sign byte
inline constexpr int kMaxIntegers = 8;

// Contents of every INTEGER in the DER, in order of appearance, with leading zero
// bytes dropped (unsigned big-endian). nullopt on a DER error or a limit exceeded.
std::optional<std::vector<QByteArray>> _integers(QByteArrayView der);

} // namespace update_signature

} // namespace mirevo
