/*
 * Tests the printer records' JSON handling. fromJson fills defaults for absent or null optional
 * keys, ignores unknown keys, and throws PrinterRecordError for wrong types, unknown enum texts,
 * impossible dates and numbers no 64-bit integer holds. toJson writes every key in a fixed order,
 * and the stored text is compact JSON that reads back into an equal record. PrinterTimestamp keeps
 * digits below a millisecond, and the label functions name models for display.
 */
#include "test_registry.h"

#include "core/models/printer_models.h"

#include <QTest>

using namespace mirevo;

namespace {

// Only the keys a config cannot do without, so every other field shows its default.
Json minimalPrinter()
{
    return Json::parse(R"({"id":"p1","name":"Kasa","model":"epson_tm_t20","interface":"wifi",
                           "createdAt":"2025-03-01T14:05:09.120"})");
}

// Builds a string one UTF-16 unit per code, so control characters and NUL can be placed where a
// literal would end early.
QString withControl(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

} // namespace

class TestPrinterModels : public QObject
{
    Q_OBJECT
private slots:
    void minimalConfigTakesTheDefaults()
    {
        const PrinterConfig c = PrinterConfig::fromJson(minimalPrinter());
        QCOMPARE(c.id, QStringLiteral("p1"));
        QCOMPARE(c.model, PrinterModel::epsonTmT20);
        QCOMPARE(c.interface, PrinterInterface::wifi);
        QVERIFY(!c.device);
        QCOMPARE(c.paperWidth, PaperWidth::mm80);
        QVERIFY(c.printReceipts);
        QVERIFY(!c.autoPrintReceipts);
        QCOMPARE(c.status, PrinterStatus::disconnected);
        QVERIFY(!c.lastUsedAt && !c.settings && !c.advancedSettings && !c.customModelName);
        // A timestamp with no zone is read as local time.
        QCOMPARE(c.createdAt.local, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 120), Qt::LocalTime));

        // Every key is written, in order, nulls included; reading that back gives the same record.
        const Json written = c.toJson();
        QStringList keys;
        for (auto it = written.begin(); it != written.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys.join(u','), QStringLiteral("id,name,model,customModelName,interface,device,paperWidth,"
                                                 "printReceipts,autoPrintReceipts,status,createdAt,lastUsedAt,"
                                                 "settings,advancedSettings"));
        // An absent device is written as an explicit null, not left out.
        QVERIFY(written["device"].is_null());
        QCOMPARE(written["createdAt"].get<std::string>(), std::string("2025-03-01T14:05:09.120"));
        // Reading the written JSON back gives a record equal to the original.
        QVERIFY(PrinterConfig::fromJson(written) == c);
    }

    void fullConfigRoundTripsThroughTheStoredText()
    {
        PrinterConfig c = PrinterConfig::fromJson(minimalPrinter());
        c.model = PrinterModel::custom;
        c.customModelName = QStringLiteral("Sąskaitų spausdintuvas");
        PrinterDevice d;
        d.id = QStringLiteral("AA:BB:CC:DD:EE:FF");
        d.name = QStringLiteral("BT-58");
        d.address = d.id;
        d.signalStrength = -61;
        d.vendorId = QStringLiteral("0416");
        c.device = d;
        // parse returns an optional; this text is known to parse. Its six fraction digits are
        // kept.
        c.createdAt = *PrinterTimestamp::parse(QStringLiteral("2025-03-01T14:05:09.120345"));
        // A timestamp made from a QDateTime carries only milliseconds, so it is written with .000.
        c.lastUsedAt = PrinterTimestamp::fromDateTime(QDateTime(QDate(2025, 4, 2), QTime(8, 0), Qt::LocalTime));
        c.settings = Json::parse(R"({"x":[1,2.5,"y"]})");
        PrinterAdvancedSettings a;
        // NUL, a bytes above 0x7F and the DEL: one byte per character, read back exactly.
        a.initialEscPosCommands = withControl({0x1B, 0x40, 0x00, 0x80, 0x9F, 0xA0, 0xFF, 0x7F, u'A'});
        a.printDensity = 12;
        c.advancedSettings = a;

        const QString stored = printerConfigToStoredText(c);
        // The stored text is compact: no newlines and no space after colons.
        QVERIFY(!stored.contains(u'\n') && !stored.contains(QStringLiteral(": ")));
        QVERIFY(stored.contains(QStringLiteral("\"Sąskaitų spausdintuvas\""))); // letters as themselves
        QVERIFY(stored.contains(QStringLiteral(R"("cutterEscPosCommands":"\u001dV\u0000")")));
        QVERIFY(stored.contains(QStringLiteral("\"createdAt\":\"2025-03-01T14:05:09.120345\"")));
        QVERIFY(stored.contains(QStringLiteral("\"lastUsedAt\":\"2025-04-02T08:00:00.000\"")));

        const PrinterConfig back = printerConfigFromStoredText(stored);
        QVERIFY(back == c);
        QCOMPARE(back.advancedSettings->initialEscPosCommands, a.initialEscPosCommands);
        // ".120345" is read as 120 ms plus 345 µs.
        QCOMPARE(back.createdAt.subMillisMicros, 345);
    }

    void advancedSettingsDefaultsFromAnEmptyObject()
    {
        const PrinterAdvancedSettings a = PrinterAdvancedSettings::fromJson(Json::object());
        QCOMPARE(a.printMode, PrintMode::hybrid);
        QCOMPARE(a.printWidth, 384);
        QCOMPARE(a.printResolution, PrintResolution::dpi203);
        QCOMPARE(a.initialEscPosCommands, QString());
        QCOMPARE(a.cutterEscPosCommands, withControl({0x1D, 0x56, 0x00}));
        QCOMPARE(a.drawerEscPosCommands, withControl({0x1B, 0x70, 0x00, 0x19, 0x19}));
        QVERIFY(a.enableCutter && !a.enableDrawer);
        QCOMPARE(a.printDensity, 8);
        QCOMPARE(a.printSpeed, 5);
        QVERIFY(!a.enableDoubleHeight && !a.enableDoubleWidth && !a.enableBold && !a.enableUnderline);
        QCOMPARE(a.characterSet, QStringLiteral("CP1257"));
        QCOMPARE(a.codeTable, QStringLiteral("CP1257"));
    }

    void deviceDefaultsAndNumbersCutTowardZero()
    {
        // Device defaults differ from a config's: model other and status ready, not disconnected.
        const PrinterDevice d = PrinterDevice::fromJson(
            Json::parse(R"({"id":"d","name":"n","interface":"bluetooth","signalStrength":-61.7})"));
        QCOMPARE(d.model, PrinterModel::other);
        QCOMPARE(d.status, PrinterStatus::ready);
        QVERIFY(!d.isConnected);
        // Fractions are cut toward zero: -61.7 becomes -61 and 7.9 becomes 7, and a null width
        // takes the default 384.
        QCOMPARE(*d.signalStrength, -61);
        const auto a = PrinterAdvancedSettings::fromJson(Json::parse(R"({"printSpeed":7.9,"printWidth":null})"));
        QCOMPARE(a.printSpeed, 7);
        QCOMPARE(a.printWidth, 384);
    }

    void unreadableConfigs_data()
    {
        QTest::addColumn<QByteArray>("patch"); // merged over the minimal printer
        QTest::newRow("missing id") << QByteArray(R"({"id":null})");
        QTest::newRow("name not text") << QByteArray(R"({"name":5})");
        // Enum texts must match exactly, case included.
        QTest::newRow("unknown model") << QByteArray(R"({"model":"Epson_TM_T20"})");
        // Text is not trimmed before matching.
        QTest::newRow("paper width with a space") << QByteArray(R"({"paperWidth":" 80mm"})");
        // An optional key may be absent or null, but a present unknown value still fails.
        QTest::newRow("unknown optional status") << QByteArray(R"({"status":"busy"})");
        QTest::newRow("bool as text") << QByteArray(R"({"printReceipts":"true"})");
        QTest::newRow("bad date") << QByteArray(R"({"createdAt":"yesterday"})");
        // A day that does not exist in its month is refused, not rolled over into the next one.
        QTest::newRow("impossible date") << QByteArray(R"({"createdAt":"2025-02-30T10:00:00.000"})");
        QTest::newRow("device without interface") << QByteArray(R"({"device":{"id":"d","name":"n"}})");
        QTest::newRow("settings not an object") << QByteArray(R"({"settings":[1]})");
        QTest::newRow("advanced density as text") << QByteArray(R"({"advancedSettings":{"printDensity":"8"}})");
        QTest::newRow("advanced unknown mode") << QByteArray(R"({"advancedSettings":{"printMode":"raster"}})");
        // Numbers no 64-bit integer holds are refused, never wrapped into some other value.
        QTest::newRow("density far beyond range") << QByteArray(R"({"advancedSettings":{"printDensity":1e30}})");
        // Just past the largest signed 64-bit value.
        QTest::newRow("speed just past 2^63") << QByteArray(R"({"advancedSettings":{"printSpeed":9223372036854775808.0}})");
        // The largest unsigned 64-bit value.
        QTest::newRow("unsigned beyond int64") << QByteArray(R"({"advancedSettings":{"printDensity":18446744073709551615}})");
    }
    void unreadableConfigs()
    {
        QFETCH(QByteArray, patch);
        Json j = minimalPrinter();
        j.merge_patch(Json::parse(patch.toStdString()));
        if (patch.contains("null"))
            j["id"] = nullptr; // merge_patch deletes on null; a present null must fail too
        QVERIFY_THROWS_EXCEPTION(PrinterRecordError, PrinterConfig::fromJson(j));
    }

    void nullOptionalsTakeDefaultsAndUnknownKeysAreIgnored()
    {
        Json j = minimalPrinter();
        // Null optionals read like absent ones, and an unknown key is skipped without error.
        j["paperWidth"] = nullptr;
        j["status"] = nullptr;
        j["device"] = nullptr;
        j["somethingNew"] = 1;
        const PrinterConfig c = PrinterConfig::fromJson(j);
        QCOMPARE(c.paperWidth, PaperWidth::mm80);
        QCOMPARE(c.status, PrinterStatus::disconnected);
        // The stored text must be a JSON object: an array, or text that is not JSON, throws the
        // same error.
        QVERIFY_THROWS_EXCEPTION(PrinterRecordError, printerConfigFromStoredText(QStringLiteral("[1,2]")));
        QVERIFY_THROWS_EXCEPTION(PrinterRecordError, printerConfigFromStoredText(QStringLiteral("{not json")));
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // toIso writes at least milliseconds and six digits when microseconds are present. Extra
        // digits are dropped, not rounded: .000001999 becomes .000001.
        QTest::newRow("milliseconds") << "2025-03-01T14:05:09.120" << "2025-03-01T14:05:09.120";
        QTest::newRow("microseconds") << "2025-03-01T14:05:09.120345" << "2025-03-01T14:05:09.120345";
        QTest::newRow("whole seconds") << "2025-03-01T14:05:09" << "2025-03-01T14:05:09.000";
        QTest::newRow("nanoseconds cut") << "2025-03-01T14:05:09.000001999" << "2025-03-01T14:05:09.000001";
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto t = PrinterTimestamp::parse(text);
        QVERIFY(t);
        QCOMPARE(t->toIso(), written);
    }

    void utcTextReadsAsTheSameInstant()
    {
        // A trailing Z is read as UTC and held as the same instant in local time.
        const auto t = PrinterTimestamp::parse(QStringLiteral("2025-03-01T12:00:00.000Z"));
        QVERIFY(t);
        QCOMPARE(t->local.toUTC(), QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    }

    void labels()
    {
        PrinterConfig c = PrinterConfig::fromJson(minimalPrinter());
        c.model = PrinterModel::custom;
        // A custom model with no name, or one that is only spaces, falls back to the generic
        // label. Otherwise the custom name is shown.
        QCOMPARE(c.modelLabel(), QStringLiteral("Custom Printer"));
        c.customModelName = QStringLiteral("  ");
        QCOMPARE(c.modelLabel(), QStringLiteral("Custom Printer"));
        c.customModelName = QStringLiteral("XP-58");
        QCOMPARE(c.modelLabel(), QStringLiteral("XP-58"));
        c.model = PrinterModel::other;
        QCOMPARE(c.modelLabel(), QStringLiteral("Other Printer"));
        c.model = PrinterModel::bixolonSrp350;
        QCOMPARE(c.modelLabel(), QStringLiteral("Bixolon SRP-350"));
        // The form label for custom differs from a record's label.
        QCOMPARE(modelFormLabel(PrinterModel::custom), QStringLiteral("Custom / Other"));
        QCOMPARE(allPrinterModels().size(), 11);
        // Enum values are written in their JSON text forms: snake case for models, and the
        // resolution with its "dpi" suffix.
        QCOMPARE(toJsonText(PrinterModel::bixolonSrp350), QStringLiteral("bixolon_srp_350"));
        QCOMPARE(toJsonText(PrintResolution::dpi600), QStringLiteral("600dpi"));
    }

    void discoverySnapshotWritesDevicesAndTime()
    {
        PrinterDiscoveryResult r;
        PrinterDevice d;
        d.id = QStringLiteral("x");
        d.name = QStringLiteral("X");
        r.devices = {d};
        r.isScanning = true;
        r.timestamp = PrinterTimestamp::fromDateTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
        // The snapshot writes each device with every key, unset ones as null, and the timestamp
        // with milliseconds.
        const Json j = r.toJson();
        QCOMPARE(QString::fromStdString(j.dump()),
                 QStringLiteral(R"({"devices":[{"id":"x","name":"X","address":null,"interface":"bluetooth",)"
                                R"("isConnected":false,"model":"other","status":"ready","signalStrength":null,)"
                                R"("vendorId":null,"productId":null}],"isScanning":true,"error":null,)"
                                R"("timestamp":"2026-01-15T10:00:00.000"})"));
    }
};

MIREVO_TEST(TestPrinterModels)
#include "tst_printer_models.moc"
