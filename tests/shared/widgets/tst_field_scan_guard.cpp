// A text field that keeps a scanner's code out: every key a person types shows at once, however
// fast their fingers roll over; a scanner's burst closed by Enter is taken back out and read as
// a code. Each stream is a list of keys with the gap before each, as the window system stamps
// them.
#include "test_registry.h"

#include "shared/widgets/field_scan_guard.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;

namespace {

struct Key
{
    QString text; // "\r" for Enter
    int gapMs;    // after the previous key
};
using Stream = QList<Key>;

// `text` typed with the same gap before every key, then Enter `enterGap` later (none: no Enter).
Stream evenly(const QString &text, int gapMs, std::optional<int> enterGap)
{
    Stream s;
    for (const QChar c : text)
        s << Key{QString(c), gapMs};
    if (enterGap)
        s << Key{QStringLiteral("\r"), *enterGap};
    return s;
}

Stream withGaps(const QString &text, const QList<int> &gaps, std::optional<int> enterGap)
{
    Stream s;
    for (int i = 0; i < text.size(); ++i)
        s << Key{QString(text.at(i)), gaps.value(i, 200)};
    if (enterGap)
        s << Key{QStringLiteral("\r"), *enterGap};
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Stream)

class TestFieldScanGuard : public QObject
{
    Q_OBJECT
private slots:
    void keysAndScans_data()
    {
        QTest::addColumn<QString>("before");       // already in the field, cursor at its end
        QTest::addColumn<Stream>("keys");
        QTest::addColumn<QString>("shownAtEnd");
        QTest::addColumn<QString>("scanned");      // "" when nothing was read as a scan
        QTest::addColumn<int>("enterReachedField");
        // A person: every key shows as it is typed, rollover and all.
        QTest::newRow("person, 30-150 ms with rollover") << "" << withGaps("kava", {0, 41, 150, 30}, 120) << "kava" << "" << 1;
        QTest::newRow("quick typist, six letters and Enter") << "" << withGaps("pienas", {0, 41, 28, 35, 60, 25}, 45) << "pienas" << "" << 1;
        QTest::newRow("person's word after a search") << "ka" << withGaps("va", {300, 90}, 200) << "kava" << "" << 1;
        // A scanner: the code is read, the field is as it was.
        QTest::newRow("scanner at 10 ms with Enter") << "ka" << evenly("4770001234567", 10, 10) << "ka" << "4770001234567" << 0;
        QTest::newRow("scanner at 20 ms with Enter") << "" << evenly("MRV-100001", 20, 20) << "" << "MRV-100001" << 0;
        QTest::newRow("scanner at 5 ms with Enter") << "pien" << evenly("ABC123", 5, 5) << "pien" << "ABC123" << 0;
        // The till's own rule: keys under 60 ms apart are a scanner's, from 60 ms a person's.
        QTest::newRow("scanner at 45 ms with Enter") << "" << evenly("MRV-100001", 45, 45) << "" << "MRV-100001" << 0;
        QTest::newRow("keys 60 ms apart with Enter") << "" << evenly("MRV-100001", 60, 60) << "MRV-100001" << "" << 1;
        // Not a scan: without its Enter, or too short to be a code, it stays typed.
        QTest::newRow("scanner at 10 ms without Enter") << "" << evenly("4770001234567", 10, std::nullopt) << "4770001234567" << "" << 0;
        QTest::newRow("short code at 10 ms") << "" << evenly("12345", 10, 10) << "12345" << "" << 1;
        QTest::newRow("fast keys, a late Enter") << "" << evenly("4770001234567", 10, 400) << "4770001234567" << "" << 1;
    }
    void keysAndScans()
    {
        QFETCH(QString, before);
        QFETCH(Stream, keys);
        QFETCH(QString, shownAtEnd);
        QFETCH(QString, scanned);
        QFETCH(int, enterReachedField);
        QLineEdit field;
        field.setText(before);
        QStringList scans;
        FieldScanGuard::install(&field, [&](const QString &code) { scans << code; });
        QSignalSpy entered(&field, &QLineEdit::returnPressed);
        ulong stamp = 5'000'000;
        QString typed = before;
        for (const Key &k : keys) {
            stamp += ulong(k.gapMs);
            const bool enter = k.text == u"\r";
            const int key = enter ? int(Qt::Key_Return) : k.text.at(0).toUpper().unicode();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, k.text);
            down.setTimestamp(stamp);
            QApplication::sendEvent(&field, &down);
            if (!enter) {
                // Every character is in the field the moment its key is down.
                typed += k.text;
                QCOMPARE(field.text(), typed);
            }
        }
        QCOMPARE(field.text(), shownAtEnd);
        QCOMPARE(scans, scanned.isEmpty() ? QStringList() : QStringList{scanned});
        QCOMPARE(entered.count(), enterReachedField);
        if (!scanned.isEmpty())
            QCOMPARE(field.cursorPosition(), before.size());
    }

    // A word selected before the scan is selected again after it.
    void selectionIsPutBack()
    {
        QLineEdit field;
        field.setText(QStringLiteral("kava pupelės"));
        field.setSelection(5, 7);
        QStringList scans;
        FieldScanGuard::install(&field, [&](const QString &code) { scans << code; });
        ulong stamp = 1000;
        for (const QChar c : QStringLiteral("2026000999") + QChar(u'\r')) {
            QKeyEvent down(QEvent::KeyPress, c == u'\r' ? int(Qt::Key_Return) : c.unicode(), Qt::NoModifier, QString(c));
            down.setTimestamp(stamp += 8);
            QApplication::sendEvent(&field, &down);
        }
        QCOMPARE(scans, QStringList{QStringLiteral("2026000999")});
        QCOMPARE(field.text(), QStringLiteral("kava pupelės"));
        QCOMPARE(field.selectedText(), QStringLiteral("pupelės"));
    }
};

MIREVO_TEST(TestFieldScanGuard)
#include "tst_field_scan_guard.moc"
