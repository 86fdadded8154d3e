/*
 * Checks a DSA signature over an update message against a PEM public key. A small DER walker
 * flattens the key and the signature into their INTEGERs in document order: four for the key, read
 * by dsaPublicKey as p, q, g and y, and two for the signature (r, s). Sizes are bounded before
 * decoding and during walking, r and s are checked against q, and the signature is re-encoded
 * before OpenSSL verifies it over the SHA-1 of the message. Every failure, whether returned or
 * thrown, gives false.
 */
#include "core/utils/update_signature.h"
#include "core/utils/log.h"

#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace mirevo {

namespace update_signature {

namespace {

// Collects INTEGER contents depth-first; sequences and bit strings are only descended into, and no
// other element is kept.
struct Walker
{
    std::vector<QByteArray> found;

    // Reads the elements of der[pos, end). False on any malformed or oversized input.
    bool walk(QByteArrayView der, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        qsizetype pos = 0;
        const qsizetype end = der.size();
        while (pos < end) {
            if (end - pos < 2)
                return false;
            const auto tag = static_cast<unsigned char>(der[pos++]);
            const auto first = static_cast<unsigned char>(der[pos++]);
            qsizetype length = first;
            // In the long form the low bits count the length bytes that follow, read big-endian:
            // 0x82 0x01 0x00 gives 256.
            if (first > 0x80) {
                const int count = first - 0x80;
                // Four length bytes already exceed any input we accept.
                if (count > 4 || end - pos < count)
                    return false;
                length = 0;
                for (int i = 0; i < count; ++i)
                    length = (length << 8) | static_cast<unsigned char>(der[pos++]);
            }
            // This check comes after the length is built, so content that would run past its
            // parent's end fails instead of being sliced.
            if (length > end - pos)
                return false;
            const QByteArrayView content = der.sliced(pos, length);
            pos += length;
            switch (tag) {
            case 0x30: // SEQUENCE
                if (!walk(content, depth + 1))
                    return false;
                break;
            case 0x03: // BIT STRING: skip its count of spare bits
                if (content.isEmpty() || !walk(content.sliced(1), depth + 1))
                    return false;
                break;
            case 0x02: { // INTEGER
                if (content.size() > kMaxIntegerBytes || found.size() >= std::size_t(kMaxIntegers))
                    return false;
                qsizetype skip = 0;
                // Leading zero bytes (DER's sign padding) are dropped, which leaves the unsigned
                // magnitude that BN_bin2bn reads big-endian.
                while (skip < content.size() && content[skip] == '\0')
                    ++skip;
                found.push_back(content.sliced(skip).toByteArray());
                break;
            }
            default: // object ids, NULL: not needed
                break;
            }
        }
        return true;
    }
};

} // namespace

std::optional<std::vector<QByteArray>> _integers(QByteArrayView der)
{
    // Oversized input is refused before walking; the walker's limits on integer size and count
    // bound the rest.
    if (der.size() > kMaxDerBytes)
        return std::nullopt;
    Walker walker;
    if (!walker.walk(der, 0))
        return std::nullopt;
    return std::move(walker.found);
}

} // namespace update_signature

namespace {

struct BnFree { void operator()(BIGNUM *p) const { BN_free(p); } };
struct PkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
struct ParamBldFree { void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };
struct SigFree { void operator()(DSA_SIG *p) const { DSA_SIG_free(p); } };
using BigNum = std::unique_ptr<BIGNUM, BnFree>;

BigNum _bigInt(const QByteArray &bytes)
{
    return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), nullptr));
}

std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    // AbortOnBase64DecodingErrors makes any character outside the alphabet fail the decode instead
    // of being skipped.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Key text: PEM markers and all whitespace removed, then base64.
std::optional<QByteArray> keyDer(const QString &pem)
{
    static const QRegularExpression markers(QStringLiteral("-----[^-]+-----"));
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    QString body = pem;
    body.remove(markers);
    body.remove(whitespace);
    // Base64 text runs about four thirds of its bytes, so twice the DER limit bounds any
    // acceptable key before decoding.
    if (body.size() > update_signature::kMaxDerBytes * 2)
        return std::nullopt;
    return strictBase64(body.toLatin1());
}

// Reads ints[0..3] as p, q, g and y, so the caller must check the count first. It imports them as
// a public-only DSA key, and any failed step returns an empty pointer.
std::unique_ptr<EVP_PKEY, PkeyFree> dsaPublicKey(const std::vector<QByteArray> &ints)
{
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld)
        return {};
    const BigNum p = _bigInt(ints[0]), q = _bigInt(ints[1]), g = _bigInt(ints[2]), y = _bigInt(ints[3]);
    if (!p || !q || !g || !y)
        return {};
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_Q, q.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, y.get()))
        return {};
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return {};
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return {};
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// 0 < value < q
bool inRange(const BIGNUM *value, const BIGNUM *q)
{
    return !BN_is_zero(value) && !BN_is_negative(value) && BN_cmp(value, q) < 0;
}

} // namespace

bool verifyUpdateSignature(const QByteArray &message, const QString &publicKeyPem, const QString &signature)
{
    try {
        const auto keyBytes = keyDer(publicKeyPem);
        if (!keyBytes)
            return false;
        const auto keyInts = update_signature::_integers(*keyBytes);
        // An extra INTEGER anywhere in the structure changes the count and fails here.
        if (!keyInts || keyInts->size() != 4)
            return false;

        const QString sigText = signature.trimmed();
        if (sigText.size() > update_signature::kMaxDerBytes * 2)
            return false;
        const auto sigBytes = strictBase64(sigText.toLatin1());
        if (!sigBytes)
            return false;
        const auto sigInts = update_signature::_integers(*sigBytes);
        if (!sigInts || sigInts->size() != 2)
            return false;

        BigNum r = _bigInt((*sigInts)[0]), s = _bigInt((*sigInts)[1]);
        const BigNum q = _bigInt((*keyInts)[1]);
        // Both r and s must satisfy 0 < value < q, with q the key's second integer; anything else
        // fails before OpenSSL is reached.
        if (!r || !s || !q || !inRange(r.get(), q.get()) || !inRange(s.get(), q.get()))
            return false;

        const auto key = dsaPublicKey(*keyInts);
        if (!key)
            return false;

        // Re-encode (r, s) canonically: OpenSSL insists on strict DER, the walker does not.
        std::unique_ptr<DSA_SIG, SigFree> sig(DSA_SIG_new());
        if (!sig || !DSA_SIG_set0(sig.get(), r.get(), s.get()))
            return false;
        // DSA_SIG_set0 took ownership of r and s on success, so the smart pointers let go. On
        // failure they still own and free them.
        r.release();
        s.release();
        unsigned char *der = nullptr;
        // With der null, i2d_DSA_SIG allocates the buffer itself; it is copied and freed at once.
        const int derLength = i2d_DSA_SIG(sig.get(), &der);
        if (derLength <= 0)
            return false;
        QByteArray canonical(reinterpret_cast<const char *>(der), derLength);
        OPENSSL_free(der);

        // The signed value is SHA-1 of the message (itself the installer's SHA-1 digest).
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (!EVP_Digest(message.constData(), std::size_t(message.size()), digest, &digestLength, EVP_sha1(), nullptr))
            return false;

        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0)
            return false;
        // The digest is passed as the data, so the verify does no hashing of its own. Only exactly
        // 1 means valid, since failures return 0 or negative values.
        return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char *>(canonical.constData()),
                               std::size_t(canonical.size()), digest, digestLength)
            == 1;
    } catch (...) {
        // Any exception from Qt or the checks is logged and counts as a failed verification.
        logCaught(lcUpdate, "signature check failed");
        return false;
    }
}

} // namespace mirevo
