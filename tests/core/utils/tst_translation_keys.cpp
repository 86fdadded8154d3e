/*
 * Checks the translation files against the app sources. stripComments blanks comments and
 * raw-string bodies, and scanSource then finds t, plural and L10nKey calls that take a single
 * literal key. scanAppSources applies this to every .h and .cpp file under app. Each use is looked
 * up in every supported language's file, and unfitFor, with isPluralObject, judges whether the
 * node suits the kind of call. A second test flattens lt.json and en.json with collectLeaves and
 * compares them leaf by leaf, including the named arguments that placeholders extracts.
 */
#include "test_registry.h"
#include "test_paths.h"

#include "core/utils/localization.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace mirevo;

// Every key the sources name must exist in both translation files; a key missing from
// one file shows up as the raw key on screen only in that language, so a person testing
// in the other language never sees it.
namespace {

// One key use found in a source: the key, the kind of call, and the location.
struct KeyUse
{
    QString key;
    QString kind; // "t", "plural", "L10nKey"; "prefix" for "area.group." + variable
    // File and line, as "path:line".
    QString where;
};

// Blanks comments and raw-string bodies (keeping line breaks, so line numbers hold) and
// leaves ordinary string literals untouched.
QString stripComments(const QString &src)
{
    // Blanking is done on a copy of the same length, so offsets and newline counts in the result
    // match the source.
    QString out = src;
    const qsizetype n = src.size();
    qsizetype i = 0;
    // Line breaks are kept, so a line count taken on the result matches the source.
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    };
    while (i < n) {
        const QChar c = src[i];
        const QChar next = i + 1 < n ? src[i + 1] : QChar();
        // A line comment is blanked up to, but not including, its newline.
        if (c == u'/' && next == u'/') {
            qsizetype end = src.indexOf(u'\n', i);
            if (end < 0)
                end = n;
            blank(i, end);
            i = end;
        } else if (c == u'/' && next == u'*') {
            qsizetype end = src.indexOf(QStringLiteral("*/"), i + 2);
            // An unterminated block comment blanks everything to the end.
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == u'R' && next == u'"' && (i == 0 || !(src[i - 1].isLetterOrNumber() || src[i - 1] == u'_') || src[i - 1] == u'u' || src[i - 1] == u'8' || src[i - 1] == u'L')) {
            // The delimiter is the text between R" and the "(": for R"x( the closing sequence is
            // )x".
            const qsizetype open = src.indexOf(u'(', i + 2);
            // With no "(" anywhere after R", scanning stops and the rest is left as it is.
            if (open < 0)
                break;
            const QString close = u')' + src.mid(i + 2, open - i - 2) + u'"';
            qsizetype end = src.indexOf(close, open);
            if (end < 0)
                end = n;
            blank(open + 1, end); // a raw string holds no key, only text that looks like code
            // If no closing sequence exists, i passes the end and the loop ends.
            i = end + close.size();
        } else if (c == u'"' || c == u'\'') {
            qsizetype k = i + 1;
            while (k < n && src[k] != c && src[k] != u'\n') {
                if (src[k] == u'\\')
                    ++k;
                ++k;
            }
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The lookbehind stops names merely ending in t, such as format(, from matching, while a qualified
// call like mirevo::t( or a member call .plural( still matches.
QList<KeyUse> scanSource(const QString &text, const QString &fileName)
{
    // t( / plural( / L10nKey( with an optional QStringLiteral( or u prefix, then one literal.
    static const QRegularExpression call(QStringLiteral(
        "(?<![A-Za-z0-9_])(t|plural|L10nKey)\\s*\\(\\s*(?:QStringLiteral\\s*\\(\\s*|QLatin1String\\s*\\(\\s*)?(?:u8|u|L)?"
        "\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    // A full key has at least one dot, e.g. auth.loginFailed. A prefix ends in a dot, e.g.
    // "agreement.errors." joined to a variable, and is recorded without that dot.
    static const QRegularExpression fullKey(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z0-9_]+)+$"));
    static const QRegularExpression prefixKey(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z0-9_]+)*\\.$"));
    const QString code = stripComments(text);
    QList<KeyUse> uses;
    auto it = call.globalMatch(code);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString literal = m.captured(2);
        // The line number is the count of newlines before the match, plus one.
        const QString where = QStringLiteral("%1:%2").arg(fileName).arg(code.left(m.capturedStart()).count(u'\n') + 1);
        if (fullKey.match(literal).hasMatch())
            uses.append({literal, m.captured(1), where});
        else if (prefixKey.match(literal).hasMatch())
            uses.append({literal.chopped(1), QStringLiteral("prefix"), where});
        // Anything else (a format pattern, a message) is not a key this check can name.
    }
    return uses;
}

QList<KeyUse> scanAppSources()
{
    QList<KeyUse> uses;
    const QString root = mirevo::test::sourcePath(QStringLiteral("app"));
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Files that cannot be opened are skipped without a report.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The reported path starts three characters before the end of root, so with a root ending
        // in app it reads app/....
        uses += scanSource(QString::fromUtf8(f.readAll()), path.mid(root.size() - 3));
    }
    return uses;
}

struct Loaded
{
    Json doc;
    QString error;
};

Loaded loadTranslations(const QString &lang)
{
    QFile f(mirevo::test::sourcePath(QStringLiteral("app/assets/translations/%1.json").arg(lang)));
    if (!f.open(QIODevice::ReadOnly))
        return {Json(), QStringLiteral("%1.json cannot be read").arg(lang)};
    try {
        Json doc = Json::parse(f.readAll().toStdString());
        if (!doc.is_object())
            return {Json(), QStringLiteral("%1.json is not a JSON object").arg(lang)};
        return {std::move(doc), QString()};
    } catch (const std::exception &e) {
        return {Json(), QStringLiteral("%1.json is not valid JSON: %2").arg(lang, QString::fromUtf8(e.what()))};
    }
}

const QSet<QString> &pluralCategories()
{
    static const QSet<QString> set{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
                                   QStringLiteral("few"), QStringLiteral("many"), QStringLiteral("other")};
    return set;
}

bool isPluralObject(const Json &node)
{
    // A plural object is a non-empty object containing "other" in which every key is a plural
    // category and every value a string. {"one": "x", "other": "y"} qualifies; {"one": "x"} does
    // not.
    if (!node.is_object() || node.empty() || !node.contains("other"))
        return false;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (!pluralCategories().contains(QString::fromStdString(it.key())) || !it->is_string())
            return false;
    return true;
}

// Why the node cannot serve this use, or empty when it can.
QString unfitFor(const Json *node, const QString &kind)
{
    if (!node)
        return QStringLiteral("missing");
    // A prefix needs a group of keys; since plural objects are objects, they also pass here.
    if (kind == u"prefix")
        return node->is_object() ? QString() : QStringLiteral("not a group of keys");
    if (kind == u"t")
        return node->is_string() ? QString() : QStringLiteral("not a text");
    // plural and L10nKey uses accept either a plain text or plural forms.
    if (node->is_string() || isPluralObject(*node))
        return QString();
    return QStringLiteral("neither a text nor plural forms with \"other\"");
}

// Leaves of a translation document: texts and plural-form objects, by dotted key.
void collectLeaves(const Json &node, const QString &prefix, QMap<QString, const Json *> &out)
{
    for (auto it = node.begin(); it != node.end(); ++it) {
        // Nested keys are joined with dots: pos then points gives pos.points.
        const QString key = prefix.isEmpty() ? QString::fromStdString(it.key()) : prefix + u'.' + QString::fromStdString(it.key());
        // Recursion stops at plural objects, so each is compared as one leaf.
        if (it->is_object() && !isPluralObject(*it))
            collectLeaves(*it, key, out);
        else
            out.insert(key, &*it);
    }
}

QSet<QString> placeholders(const Json &leaf)
{
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QSet<QString> names;
    auto scan = [&](const Json &text) {
        if (!text.is_string())
            return;
        auto it = re.globalMatch(QString::fromStdString(text.get<std::string>()));
        while (it.hasNext())
            names.insert(it.next().captured(1));
    };
    if (leaf.is_object()) {
        for (const Json &form : leaf)
            scan(form);
        // count is dropped from the names because plural fills it, not the caller.
        names.remove(QStringLiteral("count")); // plural() supplies it
    } else {
        scan(leaf);
    }
    return names;
}

} // namespace

class TestTranslationKeys : public QObject
{
    Q_OBJECT
private slots:
    void scannerFindsKeysAndIgnoresComments()
    {
        // A source file, line by line (the first line is empty, as after an include).
        const QString src = QStringList({
            "",
            "// t(\"commented.out\") must not count",
            "/* plural(\"also.commented\", 2) */",
            "label->setText(t(\"auth.loginFailed\"));",
            "auto s = mirevo::t(QStringLiteral(\"auth.pin.title\"), {{\"name\", n}});",
            "auto p = plural(u\"pos.points\", count);",
            "static const char *keys[] = {L10nKey(\"pos.cash\"), L10nKey(\"pos.card\")};",
            "auto e = t(\"agreement.errors.\" + reason);",
            "auto url = QStringLiteral(\"https://x.invalid/\"); auto k = t(\"auth.url\");",
            "auto raw = R\"(t(\"inside.raw\"))\";",
            "auto fmt = t(QStringLiteral(\"x %1\").arg(1));",
            "int split = format(\"a.b\");",
            "QString text = Localization::instance().plural(\"pos.stamps\", 3);",
        }).join(u'\n');
        QStringList found;
        for (const KeyUse &u : scanSource(src, QStringLiteral("x.cpp")))
            found << u.kind + u':' + u.key;
        // Expected: the commented calls, the raw string, the URL literal, the "x %1" pattern and
        // format( produce nothing, and the prefix use is reported without its dot.
        QCOMPARE(found, QStringList({"t:auth.loginFailed", "t:auth.pin.title", "plural:pos.points", "L10nKey:pos.cash",
                                     "L10nKey:pos.card", "prefix:agreement.errors", "t:auth.url", "plural:pos.stamps"}));
        // The leading empty line and the two comment lines are kept as line breaks, so the first
        // key found sits on the fourth line.
        QCOMPARE(scanSource(src, QStringLiteral("x.cpp")).first().where, QStringLiteral("x.cpp:4"));
    }

    void translationFilesAreValidJson()
    {
        for (const QString &lang : Localization::supportedLanguages()) {
            const Loaded l = loadTranslations(lang);
            QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
        }
    }

    void everyUsedKeyExistsInBothLanguages()
    {
        const QList<KeyUse> uses = scanAppSources();
        QVERIFY2(!uses.isEmpty(), "no translation keys found in the sources: the scan is broken");
        QStringList problems;
        for (const QString &lang : Localization::supportedLanguages()) {
            const Loaded l = loadTranslations(lang);
            QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
            for (const KeyUse &u : uses) {
                // lookup yields null for a missing key, which unfitFor reports as "missing".
                const QString why = unfitFor(Localization::lookup(l.doc, u.key), u.kind);
                if (!why.isEmpty())
                    problems << QStringLiteral("%1.json: \"%2\" (%3, used by %4 at %5)").arg(lang, u.key, why, u.kind, u.where);
            }
        }
        // The same key used the same way twice on one line would produce identical messages; these
        // are reported once.
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    // The two files hold the same keys, of the same kind and with the same named
    // arguments: otherwise one language shows a raw key or a literal "{name}".
    void bothLanguagesHoldTheSameKeysAndArguments()
    {
        const Loaded lt = loadTranslations(QStringLiteral("lt"));
        const Loaded en = loadTranslations(QStringLiteral("en"));
        QVERIFY2(lt.error.isEmpty() && en.error.isEmpty(), qPrintable(lt.error + en.error));
        QMap<QString, const Json *> ltLeaves, enLeaves;
        collectLeaves(lt.doc, QString(), ltLeaves);
        collectLeaves(en.doc, QString(), enLeaves);
        QStringList problems;
        for (auto it = ltLeaves.cbegin(); it != ltLeaves.cend(); ++it) {
            const Json *other = enLeaves.value(it.key());
            if (!other) {
                problems << QStringLiteral("\"%1\" is in lt.json but not in en.json").arg(it.key());
                continue;
            }
            // Named arguments are compared only when both files hold the same kind of leaf.
            if ((*it)->is_string() != other->is_string())
                problems << QStringLiteral("\"%1\" is a text in one file and plural forms in the other").arg(it.key());
            else if (placeholders(**it) != placeholders(*other))
                problems << QStringLiteral("\"%1\" has different named arguments in lt.json and en.json").arg(it.key());
            // Empty texts are checked separately, so one key can report both a mismatch and an
            // empty text.
            if ((*it)->is_string() && (*it)->get<std::string>().empty())
                problems << QStringLiteral("\"%1\" is empty in lt.json").arg(it.key());
            if (other->is_string() && other->get<std::string>().empty())
                problems << QStringLiteral("\"%1\" is empty in en.json").arg(it.key());
        }
        // This pass only looks for keys missing from lt.json, since keys in both files were
        // already compared above.
        for (auto it = enLeaves.cbegin(); it != enLeaves.cend(); ++it)
            if (!ltLeaves.contains(it.key()))
                problems << QStringLiteral("\"%1\" is in en.json but not in lt.json").arg(it.key());
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }
};

MIREVO_TEST(TestTranslationKeys)
#include "tst_translation_keys.moc"
