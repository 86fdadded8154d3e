/*
 * Checks the update-signature verifier against real signatures from TestSigningKey and against
 * hand-built DER that is malformed or out of range. The helpers in the anonymous namespace
 * assemble DER tag-length-value bytes, so rows can shape signatures and keys freely. initTestCase
 * makes two keys and one installer that every later test shares. Each verification passes the
 * installer's SHA-1 from digest() as the message. update_signature::_integers, the DER walker, is
 * also tested on its own, and a seeded loop feeds hundreds of damaged keys and signatures through
 * the verifier.
 */
#include "test_registry.h"
#include "update_signing.h"

#include "core/utils/resources.h"
#include "core/utils/update_signature.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Encodes a DER length. Below 0x80 it is a single byte; otherwise it is 0x80 plus the count of
// big-endian length bytes, followed by those bytes. For n = 200 the result is 0x81 0xC8; for n =
// 300 it is 0x82 0x01 0x2C.
QByteArray derLength(qsizetype n)
{
    if (n < 0x80)
        return QByteArray(1, char(n));
    QByteArray bytes;
    // Zero never reaches this loop, because the short form has already returned.
    while (n > 0) {
        bytes.prepend(char(n & 0xff));
        n >>= 8;
    }
    return char(0x80 + bytes.size()) + bytes;
}

// Wraps content as tag, length, content; the tag is always one byte.
QByteArray der(char tag, const QByteArray &content)
{
    return tag + derLength(content.size()) + content;
}

// Builds a DER INTEGER from big-endian magnitude bytes. A zero byte is prepended when the top bit
// is set, so the value stays non-negative, and also when the input is empty, so the result is the
// integer 0. For example, {0x80} becomes 0x02 0x02 0x00 0x80.
QByteArray derInt(QByteArray magnitude)
{
    if (magnitude.isEmpty() || (static_cast<unsigned char>(magnitude[0]) & 0x80))
        magnitude.prepend('\0');
    return der(0x02, magnitude);
}

// Turns a base64 signature, the form verifyUpdateSignature takes, back into raw DER so rows can
// cut or rebuild it.
QByteArray sigDer(const QString &base64)
{
    return QByteArray::fromBase64(base64.toLatin1());
}

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestUpdateSignature : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSigningKey> m_key;
    // m_key signs every good signature, and its public PEM is the key most rows pass; this second,
    // unrelated pair only supplies a public key that must not verify m_key's signatures.
    std::unique_ptr<TestSigningKey> m_otherKey;
    // Installer bytes shared by all tests, set once in initTestCase.
    QByteArray m_installer;

    // The message verifyUpdateSignature is given: the 20-byte SHA-1 of the installer, not the
    // installer itself.
    QByteArray digest() const { return TestSigningKey::sha1(m_installer); }
    // The second integer the DER walker finds in m_key's public key, read after stripping the PEM
    // markers and whitespace. Rows use it as the value r or s must stay below. value() and at(1)
    // assume the walker succeeds and finds at least two integers.
    QByteArray q() const
    {
        QString body = m_key->publicPem();
        body.remove(QRegularExpression(QStringLiteral("-----[^-]+-----|\\s")));
        return update_signature::_integers(QByteArray::fromBase64(body.toLatin1())).value().at(1);
    }

private slots:
    void initTestCase()
    {
        m_key = std::make_unique<TestSigningKey>();
        m_otherKey = std::make_unique<TestSigningKey>();
        // 5024 bytes in all, so the offsets 10 and 100 flipped by later tests fall inside the
        // data.
        m_installer = QByteArray("MZ") + QByteArray(5000, '\x5a') + "test installer payload";
    }

    // The release side signs with the openssl command: sha1 of the installer, then
    // "openssl dgst -sha1 -sign" over those 20 bytes.
    void acceptsSignatureMadeByOpensslCommand()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Skipped rather than failed where no openssl command is on the search path.
        if (openssl.isEmpty())
            QSKIP("openssl command not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("key.pem"), m_key->privatePem());
        write(QStringLiteral("installer.exe"), m_installer);

        // The first run writes the raw 20-byte digest (-binary) to a file. The second run signs
        // that file, so the signature covers the digest, which matches what digest() gives the
        // verifier.
        QProcess digestRun;
        digestRun.start(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-binary"),
                                  QStringLiteral("-out"), dir.filePath(QStringLiteral("digest.bin")),
                                  dir.filePath(QStringLiteral("installer.exe"))});
        // waitForFinished returns false on timeout or on failure to start; the exit code then
        // shows whether openssl itself succeeded.
        QVERIFY(digestRun.waitForFinished());
        QCOMPARE(digestRun.exitCode(), 0);
        QProcess signRun;
        signRun.start(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-sign"),
                                dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                                dir.filePath(QStringLiteral("sig.der")), dir.filePath(QStringLiteral("digest.bin"))});
        QVERIFY(signRun.waitForFinished());
        QCOMPARE(signRun.exitCode(), 0);

        QFile sigFile(dir.filePath(QStringLiteral("sig.der")));
        QVERIFY(sigFile.open(QIODevice::ReadOnly));
        // openssl writes DER; base64 is the text form the verifier reads.
        const QString signature = b64(sigFile.readAll());
        QVERIFY(verifyUpdateSignature(digest(), m_key->publicPem(), signature));
        // Base64 with surrounding whitespace, as a feed might carry it.
        QVERIFY(verifyUpdateSignature(digest(), m_key->publicPem(), QStringLiteral("\n  ") + signature + QStringLiteral(" \n")));
        // A flipped byte in the installer changes its digest.
        QByteArray tampered = m_installer;
        // Only the lowest bit of one byte changes, yet the digest differs, so the same signature
        // must now fail.
        tampered[100] = char(tampered[100] ^ 0x01);
        QVERIFY(!verifyUpdateSignature(TestSigningKey::sha1(tampered), m_key->publicPem(), signature));
    }

    // Each row gives the key text, the base64 signature, the digest passed as message, and whether
    // verification must succeed.
    void verification_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");

        const QString pem = m_key->publicPem();
        const QString good = m_key->signInstaller(m_installer);
        const QByteArray goodDer = sigDer(good);
        // The good signature is split into its two integers so later rows can rebuild it with
        // changed encodings or values. Leading zero bytes are already dropped by the walker.
        const auto rs = update_signature::_integers(goodDer).value();
        const QByteArray r = rs.at(0), s = rs.at(1);

        QTest::newRow("valid") << pem << good << digest() << true;

        // Key text variations read the same.
        QString bare = pem;
        // Same stripping as in q(): without markers and whitespace only base64 remains, and it
        // must still be read as the key.
        bare.remove(QRegularExpression(QStringLiteral("-----[^-]+-----|\\s")));
        QTest::newRow("key as bare base64") << bare << good << digest() << true;
        QString oddMarkers = pem;
        // The words between the dashes are stripped, not checked.
        oddMarkers.replace(QStringLiteral("PUBLIC KEY"), QStringLiteral("DSA UPDATE SIGNING KEY 2026"));
        QTest::newRow("any words in markers") << oddMarkers << good << digest() << true;

        // Signature DER variations.
        const QByteArray padded = der(0x30, der(0x02, QByteArray(1, '\0') + QByteArray(1, '\0') + r) + derInt(s));
        // padded writes r with der rather than derInt, so it carries two zero bytes in front, more
        // than minimal DER allows. It is still accepted because the walker drops leading zeros.
        QTest::newRow("integer with extra leading zeros") << pem << b64(padded) << digest() << true;

        QByteArray flippedSig = goodDer;
        // The third byte from the end lies inside s, the last integer, so the sequence still
        // parses and only the value is wrong.
        flippedSig[goodDer.size() - 3] = char(flippedSig[goodDer.size() - 3] ^ 0x10);
        QTest::newRow("flipped byte in signature") << pem << b64(flippedSig) << digest() << false;

        QByteArray tampered = m_installer;
        // The top bit of byte 10 is flipped, so the good signature no longer matches the new
        // digest.
        tampered[10] = char(tampered[10] ^ 0x80);
        QTest::newRow("flipped byte in installer") << pem << good << TestSigningKey::sha1(tampered) << false;

        // A signature by the right key, but over the raw installer rather than its digest, so it
        // must fail against digest().
        QTest::newRow("signed over installer bytes, not digest")
            << pem << m_key->signMessage(m_installer) << digest() << false;
        QTest::newRow("other key") << m_otherKey->publicPem() << good << digest() << false;

        // Cutting five bytes leaves the SEQUENCE length pointing past the end.
        QTest::newRow("truncated DER") << pem << b64(goodDer.left(goodDer.size() - 5)) << digest() << false;
        QTest::newRow("only the SEQUENCE head") << pem << b64(goodDer.left(2)) << digest() << false;
        // A well-formed sequence holding the good r and s plus a third integer is still refused.
        QTest::newRow("over-long: third integer")
            << pem << b64(der(0x30, derInt(r) + derInt(s) + derInt("\x01"))) << digest() << false;
        // Swaps the one-byte SEQUENCE length for a four-byte long form far larger than the data.
        // mid(2) assumes the good signature's length fits in one byte.
        QTest::newRow("over-long: length past the end")
            << pem << b64(QByteArray("\x30\x84\x7f\xff\xff\xff", 6) + goodDer.mid(2)) << digest() << false;
        QTest::newRow("one integer") << pem << b64(der(0x30, derInt(r))) << digest() << false;
        // Zero and q bound the accepted range of r and s, and both ends are refused.
        QTest::newRow("r = 0") << pem << b64(der(0x30, derInt(QByteArray(1, '\0')) + derInt(s))) << digest() << false;
        QTest::newRow("r = q") << pem << b64(der(0x30, derInt(q()) + derInt(s))) << digest() << false;
        QTest::newRow("s = q") << pem << b64(der(0x30, derInt(r) + derInt(q()))) << digest() << false;
        QTest::newRow("empty signature") << pem << QString() << digest() << false;
        QTest::newRow("not base64") << pem << QStringLiteral("%%%not base64%%%") << digest() << false;

        // Keys that are not a DSA public key.
        QTest::newRow("private key as key") << QString::fromLatin1(m_key->privatePem()) << good << digest() << false;
        // An empty key, like the private key PEM above, is not a readable DSA public key.
        QTest::newRow("empty key") << QString() << good << digest() << false;
        QTest::newRow("key with five integers")
            << b64(der(0x30, derInt("\x05") + derInt("\x07") + derInt("\x02") + derInt("\x03") + derInt("\x04")))
            << good << digest() << false;
        // Four integers, the count the shipped key has, but with tiny made-up values that must not
        // verify the good signature.
        QTest::newRow("tiny made-up key")
            << b64(der(0x30, derInt("\x17") + derInt("\x0b") + derInt("\x02") + derInt("\x03"))) << good << digest()
            << false;
    }

    void verification()
    {
        QFETCH(QString, key);
        QFETCH(QString, signature);
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        QCOMPARE(verifyUpdateSignature(message, key, signature), valid);
    }

    // Rows give raw input, whether the walker succeeds, and on success every INTEGER value it
    // returns, in order.
    void derWalker_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<QByteArray>>("values");

        // Empty input is a success with no integers, not an error.
        QTest::newRow("empty") << QByteArray() << true << QList<QByteArray>{};
        // An integer encoded as 0x00 0x80 comes back as the single byte 0x80, because sign-padding
        // zeros are stripped.
        QTest::newRow("leading zero dropped")
            << der(0x30, der(0x02, QByteArray("\x00\x80", 2)) + derInt("\x05")) << true
            << QList<QByteArray>{QByteArray("\x80"), QByteArray("\x05")};
        // The OID's bytes are not reported. The BIT STRING's first content byte, its unused-bits
        // count, is skipped, and the walker descends into the nested SEQUENCE to find the integer.
        QTest::newRow("bit string and object id")
            << der(0x30, der(0x06, "\x2a\x86\x48") + der(0x03, QByteArray(1, '\0') + der(0x30, derInt("\x09")))) << true
            << QList<QByteArray>{QByteArray("\x09")};
        // 200 content bytes force the long-form length 0x81 0xC8, which the walker must read.
        QTest::newRow("long-form length") << der(0x30, derInt(QByteArray(200, '\x11'))) << true
                                          << QList<QByteArray>{QByteArray(200, '\x11')};
        // The SEQUENCE claims five content bytes, but only three follow.
        QTest::newRow("length past end") << QByteArray("\x30\x05\x02\x01\x01", 5) << false << QList<QByteArray>{};
        // 0x80 is not taken as an open-ended length here, so the row must fail.
        QTest::newRow("0x80 is a length, past end") << QByteArray("\x30\x80\x02\x01\x01", 5) << false << QList<QByteArray>{};
        // Five length bytes are refused even though the encoded length is one and one content byte
        // follows.
        QTest::newRow("five length bytes") << QByteArray("\x30\x85\x00\x00\x00\x00\x01\x00", 8) << false << QList<QByteArray>{};
        QTest::newRow("huge length") << QByteArray("\x30\x84\xff\xff\xff\xff", 6) << false << QList<QByteArray>{};
        QTest::newRow("tag without length") << QByteArray("\x30", 1) << false << QList<QByteArray>{};
        // A BIT STRING needs at least its unused-bits byte, so empty content is rejected.
        QTest::newRow("empty bit string") << der(0x03, {}) << false << QList<QByteArray>{};
        // 2000 content bytes are a valid encoding but exceed the size the walker allows for one
        // integer.
        QTest::newRow("oversized integer") << derInt(QByteArray(2000, '\x01')) << false << QList<QByteArray>{};

        // One SEQUENCE more than kMaxDepth is wrapped around a single integer, so the depth limit
        // alone causes the failure.
        QByteArray deep = derInt("\x01");
        for (int i = 0; i <= update_signature::kMaxDepth; ++i)
            deep = der(0x30, deep);
        QTest::newRow("nested too deep") << deep << false << QList<QByteArray>{};
        QByteArray many;
        // kMaxIntegers + 1 integers in one sequence, one past the limit.
        for (int i = 0; i <= update_signature::kMaxIntegers; ++i)
            many += derInt("\x01");
        QTest::newRow("too many integers") << der(0x30, many) << false << QList<QByteArray>{};
    }

    void derWalker()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QList<QByteArray>, values);
        // found is an optional container; on success its elements are copied into a QList to
        // compare with the row.
        const auto found = update_signature::_integers(input);
        QCOMPARE(found.has_value(), ok);
        if (ok)
            QCOMPARE(QList<QByteArray>(found->begin(), found->end()), values);
    }

    // Random damage to a good key or signature never crashes and never verifies.
    void damagedInputsFailCleanly()
    {
        // A fixed seed means a failing round repeats with the same damage, and the round number is
        // the failure message.
        QRandomGenerator rng(20261214);
        const QByteArray goodSig = sigDer(m_key->signInstaller(m_installer));
        QString bare = m_key->publicPem();
        bare.remove(QRegularExpression(QStringLiteral("-----[^-]+-----|\\s")));
        const QByteArray goodKey = QByteArray::fromBase64(bare.toLatin1());
        for (int i = 0; i < 300; ++i) {
            QByteArray sig = goodSig, key = goodKey;
            // Key bytes outside its integers (the algorithm id) are not read, so the key
            // is only cut or shifted; the signature also gets single-byte flips.
            const bool onSig = i % 2;
            // Odd rounds damage the signature and even rounds the key; (i / 2) % 3 then cycles
            // each target through the three kinds of damage.
            QByteArray &target = onSig ? sig : key;
            // The index is in [0, size), so truncate always shortens and insert lands before an
            // existing byte.
            const int pos = int(rng.bounded(quint32(target.size())));
            switch ((i / 2) % 3) {
            case 0:
                // XOR with a value from 1 to 255 always changes the byte.
                if (onSig)
                    target[pos] = char(target[pos] ^ char(1 + rng.bounded(255)));
                else
                    target.insert(pos, char(rng.bounded(256)));
                break;
            case 1: target.truncate(pos); break;
            default: target.insert(pos, char(rng.bounded(256))); break;
            }
            // This guard makes sure an undamaged pair is never required to fail.
            if (sig == goodSig && key == goodKey)
                continue;
            QVERIFY2(!verifyUpdateSignature(digest(), b64(key), b64(sig)), qPrintable(QString::number(i)));
        }
    }

    // The compiled-in key is a DSA public key the verifier reads.
    void shippedKeyIsReadable()
    {
        // Registers the compiled-in resources so the :/assets path can be opened.
        mirevoInitResources();
        QFile f(QStringLiteral(":/assets/dsa_pub.pem"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString body = QString::fromLatin1(f.readAll());
        QVERIFY(body.contains(QStringLiteral("BEGIN PUBLIC KEY")));
        body.remove(QRegularExpression(QStringLiteral("-----[^-]+-----|\\s")));
        const auto ints = update_signature::_integers(QByteArray::fromBase64(body.toLatin1()));
        QVERIFY(ints);
        // Four integers, as a DSA public key's three domain parameters and its public value give.
        QCOMPARE(ints->size(), std::size_t(4));
    }
};

// Registers the class with the test runner. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
MIREVO_TEST(TestUpdateSignature)
#include "tst_update_signature.moc"
