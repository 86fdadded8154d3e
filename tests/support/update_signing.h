#pragma once
// A throw-away DSA key pair for tests of update verification, made at run time.
#include <QByteArray>
#include <QString>

#include <memory>

namespace mirevo::test {

class TestSigningKey
{
public:
    // A fresh key; 1024-bit p with 160-bit q keeps generation quick.
    explicit TestSigningKey(int bits = 1024);
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey &) = delete;
    TestSigningKey &operator=(const TestSigningKey &) = delete;

    QString publicPem() const;
    QByteArray privatePem() const; // PKCS#8, for handing to the openssl command

    // Base64 DER signature the way the release side signs an installer:
    // DSA over SHA-1 of the installer's 20-byte SHA-1 digest.
    QString signInstaller(const QByteArray &installer) const;
    // Base64 DER signature of SHA-1(message) (no extra digest step).
    QString signMessage(const QByteArray &message) const;

    static QByteArray sha1(const QByteArray &data);

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

} // namespace mirevo::test
