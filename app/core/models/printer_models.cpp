/*
 * Maps the printer enums to and from their stored texts, parses and formats timestamps, and
 * converts printer records to and from JSON. Every fromJson reads through Reader, which throws
 * PrinterRecordError naming the record and the key at the first missing or mistyped value, so a
 * half-read record is never returned. Each toJson writes every key and uses null for an absent
 * optional, which Reader reads back as absent. printerConfigToStoredText and
 * printerConfigFromStoredText wrap this for the preferences text.
 */
#include "core/models/printer_models.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <utility>

namespace mirevo {

namespace {

// Each enum's value-to-text table, one specialization per enum from the macro below. textOf,
// enumFromJsonText and allPrinterModels all read it, so a value with no entry writes as an empty
// text that fails on reading.
template<typename E>
struct EnumTexts;

// The table is a function-local static, built once on first use, and its entries follow each
// enum's declared order.
#define MIREVO_ENUM_TEXTS(E, ...)                                                                                      \
    template<>                                                                                                         \
    struct EnumTexts<E>                                                                                                \
    {                                                                                                                  \
        static const std::vector<std::pair<E, const char *>> &table()                                                  \
        {                                                                                                              \
            static const std::vector<std::pair<E, const char *>> t = {__VA_ARGS__};                                    \
            return t;                                                                                                  \
        }                                                                                                              \
    };

MIREVO_ENUM_TEXTS(PrinterInterface, {PrinterInterface::bluetooth, "bluetooth"}, {PrinterInterface::usb, "usb"},
                  {PrinterInterface::wifi, "wifi"}, {PrinterInterface::ethernet, "ethernet"})
MIREVO_ENUM_TEXTS(PaperWidth, {PaperWidth::mm58, "58mm"}, {PaperWidth::mm80, "80mm"})
MIREVO_ENUM_TEXTS(PrintMode, {PrintMode::graphic, "graphic"}, {PrintMode::text, "text"}, {PrintMode::hybrid, "hybrid"})
MIREVO_ENUM_TEXTS(PrintResolution, {PrintResolution::dpi203, "203dpi"}, {PrintResolution::dpi300, "300dpi"},
                  {PrintResolution::dpi600, "600dpi"})
MIREVO_ENUM_TEXTS(PrinterStatus, {PrinterStatus::disconnected, "disconnected"},
                  {PrinterStatus::connecting, "connecting"}, {PrinterStatus::connected, "connected"},
                  {PrinterStatus::ready, "ready"}, {PrinterStatus::error, "error"})
MIREVO_ENUM_TEXTS(PrinterModel, {PrinterModel::epsonTmT20, "epson_tm_t20"}, {PrinterModel::epsonTmT82, "epson_tm_t82"},
                  {PrinterModel::epsonTmT88, "epson_tm_t88"}, {PrinterModel::starTsp143, "star_tsp143"},
                  {PrinterModel::starTsp650, "star_tsp650"}, {PrinterModel::citizenCtS310, "citizen_ct_s310"},
                  {PrinterModel::bixolonSrp350, "bixolon_srp_350"}, {PrinterModel::zebraZd220, "zebra_zd220"},
                  {PrinterModel::zebraZd410, "zebra_zd410"}, {PrinterModel::custom, "custom"},
                  {PrinterModel::other, "other"})
#undef MIREVO_ENUM_TEXTS

template<typename E>
QString textOf(E v)
{
    // A linear scan over a few entries; a value with no entry falls through to an empty QString.
    for (const auto &[value, text] : EnumTexts<E>::table())
        if (value == v)
            return QString::fromLatin1(text);
    return QString();
}

// Reads keys of one record; every failure names the record and the key.
class Reader
{
public:
    // Keeps a reference to json and the record-name pointer, so both must outlive the Reader; each
    // use here builds it as a local over its argument and a string literal.
    Reader(const Json &json, const char *record)
        : m_json(json)
        , m_record(record)
    {
        // Checked once here so that get can call find on an object; a non-object fails the record
        // before any key is read.
        if (!json.is_object())
            throw PrinterRecordError(std::string(record) + " must be a JSON object");
    }

    // Null for a missing key or JSON null.
    const Json *get(const char *key) const
    {
        const auto it = m_json.find(key);
        // JSON null counts as missing, so opt keeps the default and need reports "is required" for
        // both.
        return it == m_json.end() || it->is_null() ? nullptr : &*it;
    }
    const Json &need(const char *key) const
    {
        const Json *v = get(key);
        if (!v)
            fail(key, "is required");
        return *v;
    }
    // Builds messages such as: PrinterDevice field "name" is required. It always throws, so
    // callers need no value after calling it.
    [[noreturn]] void fail(const char *key, const char *what) const
    {
        throw PrinterRecordError(std::string(m_record) + " field \"" + key + "\" " + what);
    }

    // The key only feeds the error message; the caller has already looked up the value.
    QString text(const char *key, const Json &v) const
    {
        if (!v.is_string())
            fail(key, "must be a text");
        return fromStd(v.get<std::string>());
    }
    bool boolean(const char *key, const Json &v) const
    {
        if (!v.is_boolean())
            fail(key, "must be a boolean");
        return v.get<bool>();
    }
    // Any number, cut toward zero; one that no 64-bit integer holds is refused, not wrapped.
    qint64 whole(const char *key, const Json &v) const
    {
        // Because fail throws, an integer that jsonInt refuses never reaches the float branch. A
        // float is cut toward zero, so 8.9 reads as 8 and -2.7 as -2.
        if (v.is_number_integer()) {
            if (const auto i = jsonInt(v))
                return *i;
            fail(key, "is out of range");
        }
        if (v.is_number_float()) {
            if (const auto i = truncatedInt(v.get<double>()))
                return *i;
            fail(key, "must be a finite number in range");
        }
        // A text, boolean, array or object ends here.
        fail(key, "must be a number");
    }
    template<typename E>
    E enumValue(const char *key, const Json &v) const
    {
        // A non-text fails first with "must be a text". A text must match a table entry exactly,
        // so "usb" is read and "USB" is refused.
        const auto e = enumFromJsonText<E>(text(key, v));
        if (!e)
            fail(key, "names no known value");
        return *e;
    }
    PrinterTimestamp time(const char *key, const Json &v) const
    {
        const auto t = PrinterTimestamp::parse(text(key, v));
        if (!t)
            fail(key, "must be an ISO 8601 date-time");
        return *t;
    }

    // Optional keys: the default stays for a missing key or null.
    void opt(const char *key, QString &out) const { if (const Json *v = get(key)) out = text(key, *v); }
    void opt(const char *key, std::optional<QString> &out) const { if (const Json *v = get(key)) out = text(key, *v); }
    void opt(const char *key, bool &out) const { if (const Json *v = get(key)) out = boolean(key, *v); }
    void opt(const char *key, qint64 &out) const { if (const Json *v = get(key)) out = whole(key, *v); }
    void opt(const char *key, std::optional<qint64> &out) const { if (const Json *v = get(key)) out = whole(key, *v); }
    // enable_if limits this overload to enum types, which are read through the table lookup.
    template<typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    void opt(const char *key, E &out) const
    {
        if (const Json *v = get(key))
            out = enumValue<E>(key, *v);
    }

private:
    const Json &m_json;
    const char *m_record;
};

// Writes an absent optional text as JSON null rather than leaving the key out, so the key is
// always present.
Json textOrNull(const std::optional<QString> &s)
{
    return s ? Json(toStd(*s)) : Json(nullptr);
}

} // namespace

// Each returns the table text: PaperWidth::mm58 gives "58mm", and PrinterModel::bixolonSrp350
// gives "bixolon_srp_350".
QString toJsonText(PrinterInterface v) { return textOf(v); }
QString toJsonText(PaperWidth v) { return textOf(v); }
QString toJsonText(PrintMode v) { return textOf(v); }
QString toJsonText(PrintResolution v) { return textOf(v); }
QString toJsonText(PrinterStatus v) { return textOf(v); }
QString toJsonText(PrinterModel v) { return textOf(v); }

// The template is defined here rather than in the header, so only the six enums instantiated below
// can use it. A new enum needs both a table and an instantiation line.
template<typename E>
std::optional<E> enumFromJsonText(const QString &text)
{
    for (const auto &[value, t] : EnumTexts<E>::table())
        if (text == QLatin1String(t))
            return value;
    return std::nullopt;
}
template std::optional<PrinterInterface> enumFromJsonText<PrinterInterface>(const QString &);
template std::optional<PaperWidth> enumFromJsonText<PaperWidth>(const QString &);
template std::optional<PrintMode> enumFromJsonText<PrintMode>(const QString &);
template std::optional<PrintResolution> enumFromJsonText<PrintResolution>(const QString &);
template std::optional<PrinterStatus> enumFromJsonText<PrinterStatus>(const QString &);
template std::optional<PrinterModel> enumFromJsonText<PrinterModel>(const QString &);

// Listed by hand rather than built from the interface table, in the enum's declared order.
const QList<PrinterInterface> &allPrinterInterfaces()
{
    static const QList<PrinterInterface> all = {PrinterInterface::bluetooth, PrinterInterface::usb,
                                                PrinterInterface::wifi, PrinterInterface::ethernet};
    return all;
}

const QList<PrinterModel> &allPrinterModels()
{
    // Built once, on the first call, from the model table and in its order.
    static const QList<PrinterModel> all = [] {
        QList<PrinterModel> l;
        for (const auto &entry : EnumTexts<PrinterModel>::table())
            l.append(entry.first);
        return l;
    }();
    return all;
}

QString interfaceLabel(PrinterInterface v)
{
    switch (v) {
    case PrinterInterface::bluetooth: return QStringLiteral("Bluetooth");
    case PrinterInterface::usb: return QStringLiteral("USB");
    case PrinterInterface::wifi: return QStringLiteral("WiFi");
    case PrinterInterface::ethernet: return QStringLiteral("Ethernet");
    }
    // Reached only by a value outside the declared members, such as one cast from an integer; it
    // gives an empty label.
    return QString();
}

QString paperWidthLabel(PaperWidth v)
{
    return textOf(v);
}

QString modelFormLabel(PrinterModel v)
{
    switch (v) {
    case PrinterModel::epsonTmT20: return QStringLiteral("Epson TM-T20");
    case PrinterModel::epsonTmT82: return QStringLiteral("Epson TM-T82");
    case PrinterModel::epsonTmT88: return QStringLiteral("Epson TM-T88");
    case PrinterModel::starTsp143: return QStringLiteral("Star TSP143");
    case PrinterModel::starTsp650: return QStringLiteral("Star TSP650");
    case PrinterModel::citizenCtS310: return QStringLiteral("Citizen CT-S310");
    case PrinterModel::bixolonSrp350: return QStringLiteral("Bixolon SRP-350");
    case PrinterModel::zebraZd220: return QStringLiteral("Zebra ZD220");
    case PrinterModel::zebraZd410: return QStringLiteral("Zebra ZD410");
    // The form's entry for custom differs from the card, where PrinterConfig::modelLabel shows the
    // custom name instead.
    case PrinterModel::custom: return QStringLiteral("Custom / Other");
    case PrinterModel::other: return QStringLiteral("Other Printer");
    }
    return QString();
}

QString statusTextKey(PrinterStatus v)
{
    // A translation key built from the stored text, so error gives "printer.error".
    return QStringLiteral("printer.") + textOf(v);
}

// --- PrinterTimestamp -------------------------------------------------------------------

QString PrinterTimestamp::toIso() const
{
    // QDateTime holds only milliseconds, so the format stops at three fraction digits and the
    // finer part is appended after them.
    QString s = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padding to three digits keeps the six-digit fraction aligned: 120 ms plus 45 µs gives
    // ".120045", not ".12045".
    if (subMillisMicros > 0)
        s += QStringLiteral("%1").arg(subMillisMicros, 3, 10, QLatin1Char('0'));
    return s;
}

std::optional<PrinterTimestamp> PrinterTimestamp::parse(const QString &text)
{
    // Groups 1-3 hold the date and groups 4-5 the hour and minute. Group 6 holds optional seconds,
    // and group 7 an optional fraction after a dot or comma. Group 8 holds an optional zone,
    // either Z or a signed hour with optional minutes. A T or a space separates date and time, and
    // whitespace may come before the zone.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Seconds may be left out, as in "…T10:05", and then count as zero.
    const int sec = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    QString fraction = m.captured(7);
    // Digits past the microsecond are cut, as the stored texts never carry them.
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    // Padding turns the fraction into microseconds: "5" becomes 500000, "120345" stays 120345, and
    // no fraction gives 0.
    const int micros = fraction.toInt();
    // Only whole milliseconds go into QTime: 120345 µs gives 120 ms here, and the remaining 345
    // are kept below.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), sec, micros / 1000);
    // Catches values the pattern lets through, such as month 13 or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime dt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else {
        int offset = 0;
        if (zone != u"Z") {
            // Offset in seconds: "+05:30" and "+0530" both leave the digits "0530", giving 5*3600
            // + 30*60 = 19800. "-02" gives 7200, which is then negated.
            const QString digits = QString(zone.mid(1)).remove(u':');
            offset = digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0);
            if (zone.startsWith(u'-'))
                offset = -offset;
        }
        // Converted so that the stored time is local whatever zone the text carried.
        dt = QDateTime(date, time, QTimeZone(offset)).toLocalTime();
    }
    // Fails when Qt cannot form a valid date-time from the date, the time and the zone.
    if (!dt.isValid())
        return std::nullopt;
    // micros % 1000 keeps the part below the millisecond, 345 in the example above.
    return PrinterTimestamp{dt, micros % 1000};
}

// --- PrinterDevice ----------------------------------------------------------------------

PrinterDevice PrinterDevice::fromJson(const Json &json)
{
    // Throws at the first bad key. id, name and interface are required; every other key keeps the
    // struct's default when it is missing or null, and keys not read here are ignored.
    const Reader r(json, "PrinterDevice");
    PrinterDevice d;
    d.id = r.text("id", r.need("id"));
    d.name = r.text("name", r.need("name"));
    r.opt("address", d.address);
    d.interface = r.enumValue<PrinterInterface>("interface", r.need("interface"));
    r.opt("isConnected", d.isConnected);
    r.opt("model", d.model);
    r.opt("status", d.status);
    r.opt("signalStrength", d.signalStrength);
    r.opt("vendorId", d.vendorId);
    r.opt("productId", d.productId);
    return d;
}

Json PrinterDevice::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["address"] = textOrNull(address);
    j["interface"] = toStd(toJsonText(interface));
    j["isConnected"] = isConnected;
    j["model"] = toStd(toJsonText(model));
    j["status"] = toStd(toJsonText(status));
    j["signalStrength"] = signalStrength ? Json(*signalStrength) : Json(nullptr);
    j["vendorId"] = textOrNull(vendorId);
    j["productId"] = textOrNull(productId);
    return j;
}

// --- PrinterAdvancedSettings ------------------------------------------------------------

QString PrinterAdvancedSettings::defaultCutterCommands()
{
    // Giving the length keeps the trailing zero code point, where a constructor that stops at a
    // terminator would drop it.
    const QChar c[] = {QChar(0x1D), QChar(0x56), QChar(0x00)};
    return QString(c, 3);
}

QString PrinterAdvancedSettings::defaultDrawerCommands()
{
    // Built like the cutter text; the given length keeps the zero code point in the middle.
    const QChar c[] = {QChar(0x1B), QChar(0x70), QChar(0x00), QChar(0x19), QChar(0x19)};
    return QString(c, 5);
}

PrinterAdvancedSettings PrinterAdvancedSettings::fromJson(const Json &json)
{
    // Every key is optional, so an empty object gives the default settings, but a present key of
    // the wrong type still fails the record.
    const Reader r(json, "PrinterAdvancedSettings");
    PrinterAdvancedSettings s;
    r.opt("printMode", s.printMode);
    r.opt("printWidth", s.printWidth);
    r.opt("printResolution", s.printResolution);
    r.opt("initialEscPosCommands", s.initialEscPosCommands);
    r.opt("cutterEscPosCommands", s.cutterEscPosCommands);
    r.opt("drawerEscPosCommands", s.drawerEscPosCommands);
    r.opt("enableCutter", s.enableCutter);
    r.opt("enableDrawer", s.enableDrawer);
    r.opt("printDensity", s.printDensity);
    r.opt("printSpeed", s.printSpeed);
    r.opt("enableDoubleHeight", s.enableDoubleHeight);
    r.opt("enableDoubleWidth", s.enableDoubleWidth);
    r.opt("enableBold", s.enableBold);
    r.opt("enableUnderline", s.enableUnderline);
    r.opt("characterSet", s.characterSet);
    r.opt("codeTable", s.codeTable);
    return s;
}

Json PrinterAdvancedSettings::toJson() const
{
    Json j = Json::object();
    j["printMode"] = toStd(toJsonText(printMode));
    j["printWidth"] = printWidth;
    j["printResolution"] = toStd(toJsonText(printResolution));
    j["initialEscPosCommands"] = toStd(initialEscPosCommands);
    j["cutterEscPosCommands"] = toStd(cutterEscPosCommands);
    j["drawerEscPosCommands"] = toStd(drawerEscPosCommands);
    j["enableCutter"] = enableCutter;
    j["enableDrawer"] = enableDrawer;
    j["printDensity"] = printDensity;
    j["printSpeed"] = printSpeed;
    j["enableDoubleHeight"] = enableDoubleHeight;
    j["enableDoubleWidth"] = enableDoubleWidth;
    j["enableBold"] = enableBold;
    j["enableUnderline"] = enableUnderline;
    j["characterSet"] = toStd(characterSet);
    j["codeTable"] = toStd(codeTable);
    return j;
}

// --- PrinterConfig ----------------------------------------------------------------------

PrinterConfig PrinterConfig::fromJson(const Json &json)
{
    // id, name, model, interface and createdAt are required. The nested device and
    // advancedSettings are read by their own Reader, so their errors name that record instead of
    // PrinterConfig, and a malformed nested record throws rather than being left empty.
    const Reader r(json, "PrinterConfig");
    PrinterConfig c;
    c.id = r.text("id", r.need("id"));
    c.name = r.text("name", r.need("name"));
    c.model = r.enumValue<PrinterModel>("model", r.need("model"));
    r.opt("customModelName", c.customModelName);
    c.interface = r.enumValue<PrinterInterface>("interface", r.need("interface"));
    if (const Json *d = r.get("device"))
        c.device = PrinterDevice::fromJson(*d);
    r.opt("paperWidth", c.paperWidth);
    r.opt("printReceipts", c.printReceipts);
    r.opt("autoPrintReceipts", c.autoPrintReceipts);
    r.opt("status", c.status);
    c.createdAt = r.time("createdAt", r.need("createdAt"));
    if (const Json *t = r.get("lastUsedAt"))
        c.lastUsedAt = r.time("lastUsedAt", *t);
    if (const Json *s = r.get("settings")) {
        if (!s->is_object())
            r.fail("settings", "must be a JSON object");
        c.settings = *s;
    }
    if (const Json *a = r.get("advancedSettings"))
        c.advancedSettings = PrinterAdvancedSettings::fromJson(*a);
    return c;
}

Json PrinterConfig::toJson() const
{
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["model"] = toStd(toJsonText(model));
    j["customModelName"] = textOrNull(customModelName);
    j["interface"] = toStd(toJsonText(interface));
    j["device"] = device ? device->toJson() : Json(nullptr);
    j["paperWidth"] = toStd(toJsonText(paperWidth));
    j["printReceipts"] = printReceipts;
    j["autoPrintReceipts"] = autoPrintReceipts;
    j["status"] = toStd(toJsonText(status));
    // Timestamps are written as local time without an offset, so a machine in another time zone
    // reads them as its own local time.
    j["createdAt"] = toStd(createdAt.toIso());
    j["lastUsedAt"] = lastUsedAt ? Json(toStd(lastUsedAt->toIso())) : Json(nullptr);
    j["settings"] = settings ? *settings : Json(nullptr);
    j["advancedSettings"] = advancedSettings ? advancedSettings->toJson() : Json(nullptr);
    return j;
}

QString PrinterConfig::modelLabel() const
{
    switch (model) {
    case PrinterModel::custom:
        // Older records may hold "" here; a blank name would leave the card without a label.
        return customModelName && !customModelName->trimmed().isEmpty() ? *customModelName
                                                                          : QStringLiteral("Custom Printer");
    case PrinterModel::other:
        return QStringLiteral("Other Printer");
    default:
        return modelFormLabel(model);
    }
}

Json PrinterDiscoveryResult::toJson() const
{
    Json j = Json::object();
    Json list = Json::array();
    for (const PrinterDevice &d : devices)
        list.push_back(d.toJson());
    j["devices"] = std::move(list);
    j["isScanning"] = isScanning;
    j["error"] = textOrNull(error);
    j["timestamp"] = toStd(timestamp.toIso());
    return j;
}

// An indent of -1 gives the compact one-line form, and the strict handler makes dump throw, rather
// than substitute characters, when a text is not valid UTF-8.
QString printerConfigToStoredText(const PrinterConfig &config)
{
    // ensure_ascii off: letters beyond ASCII stay themselves; control characters (the
    // ESC/POS commands) still come out as \u escapes, so the text is safe in the INI file.
    return fromStd(config.toJson().dump(-1, ' ', false, Json::error_handler_t::strict));
}

PrinterConfig printerConfigFromStoredText(const QString &text)
{
    // Unparseable text and a non-object get the same error. An object then goes through
    // PrinterConfig::fromJson, which may throw a field-level message.
    const std::optional<Json> json = parseJson(text);
    if (!json || !json->is_object())
        throw PrinterRecordError("a saved printer must be a JSON object");
    return PrinterConfig::fromJson(*json);
}

} // namespace mirevo
