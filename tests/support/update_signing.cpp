/*
 * Makes a DSA key pair at run time with OpenSSL and hands it out as PEM text or as base64
 * signatures. The nested Key owns the one EVP_PKEY and frees it when the TestSigningKey goes;
 * every method reads that key. Signing first hashes with sha1, then has OpenSSL sign that digest;
 * signInstaller puts one more SHA-1 round in front.
 */
#include "update_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace mirevo::test {

// Declared only in this file, so the header carries no OpenSSL types; its destructor frees the key
// once the owning TestSigningKey is destroyed.
struct TestSigningKey::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// BIO_get_mem_data points data at the BIO's own buffer and returns its length, so the bytes are
// copied out here, before the caller frees the BIO.
QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

} // namespace

TestSigningKey::TestSigningKey(int bits)
    : m_key(std::make_unique<Key>())
{
    EVP_PKEY *params = nullptr;
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    // q is 256 bits from 2048-bit p upwards, else 160; the default 1024 gives a 160-bit q, the
    // size of a SHA-1 digest.
    if (!pctx || EVP_PKEY_paramgen_init(pctx) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, bits) <= 0
        || EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, bits >= 2048 ? 256 : 160) <= 0
        || EVP_PKEY_paramgen(pctx, &params) <= 0)
        throw std::runtime_error("DSA paramgen failed");
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_keygen(kctx, &m_key->pkey) <= 0)
        throw std::runtime_error("DSA keygen failed");
    EVP_PKEY_CTX_free(kctx);
    // The parameters are needed only to make the key, so they are released once keygen has
    // succeeded.
    EVP_PKEY_free(params);
}

TestSigningKey::~TestSigningKey() = default;

QString TestSigningKey::publicPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, m_key->pkey);
    const QByteArray text = bioText(bio);
    BIO_free(bio);
    return QString::fromLatin1(text);
}

QByteArray TestSigningKey::privatePem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_key->pkey, nullptr, nullptr, 0, nullptr, nullptr);
    const QByteArray text = bioText(bio);
    BIO_free(bio);
    return text;
}

QByteArray TestSigningKey::sha1(const QByteArray &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // n receives the digest length, 20 bytes for SHA-1.
    EVP_Digest(data.constData(), std::size_t(data.size()), md, &n, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), int(n));
}

QString TestSigningKey::signMessage(const QByteArray &message) const
{
    const QByteArray tbs = sha1(message);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key->pkey, nullptr);
    std::size_t length = 0;
    // This first sign call passes no output buffer and only asks for the largest signature length.
    if (!ctx || EVP_PKEY_sign_init(ctx) <= 0
        || EVP_PKEY_sign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(tbs.constData()),
                         std::size_t(tbs.size()))
            <= 0)
        throw std::runtime_error("DSA sign failed");
    QByteArray sig(qsizetype(length), '\0');
    if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &length,
                      reinterpret_cast<const unsigned char *>(tbs.constData()), std::size_t(tbs.size()))
        <= 0)
        throw std::runtime_error("DSA sign failed");
    EVP_PKEY_CTX_free(ctx);
    // A DER signature can come out shorter than that maximum, so the array is cut to the length
    // the second call wrote.
    sig.resize(qsizetype(length));
    return QString::fromLatin1(sig.toBase64());
}

QString TestSigningKey::signInstaller(const QByteArray &installer) const
{
    // Two SHA-1 rounds in all: this one, then the one inside signMessage.
    return signMessage(sha1(installer));
}

} // namespace mirevo::test
