#include "core/utils/localization.h"

#include "core/services/preferences.h"
#include "core/utils/resources.h"
#include "core/utils/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <QRegularExpression>

#include <cmath>

namespace mirevo {

Localization &Localization::instance()
{
    static Localization *inst = new Localization; // kept for the run
    return *inst;
}

void Localization::initialize()
{
    mirevoInitResources();
    QString code = QStringLiteral("lt");
    try {
        const QString saved = Preferences::getString(QStringLiteral("locale")).value_or(QString());
        // "en_GB" or "en-US" count as their language; anything else is Lithuanian.
        const QString lang = saved.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
        if (supportedLanguages().contains(lang))
            code = lang;
    } catch (...) {
        logCaught(lcStorage, "the saved locale could not be read");
    }
    if (!load(code))
        load(QStringLiteral("lt"));
}

void Localization::setLanguage(const QString &code)
{
    if (!supportedLanguages().contains(code))
        return;
    const bool changed = code != m_language;
    // A file that cannot be read leaves the current language, unsaved and unannounced.
    if (!load(code))
        return;
    try {
        Preferences::setString(QStringLiteral("locale"), code);
    } catch (const PreferencesWriteError &) {
        // The language changes for this run; the next start may open in the old one.
        logCaught(lcStorage, "the interface language could not be saved");
    }
    if (changed)
        emit languageChanged(code);
}

namespace {

// The toolkit's own texts (a text field's context menu, standard buttons) in the same
// language. Its Lithuanian catalogue is built into the resources when the build machine has
// it; English is the toolkit's own language and needs none.
void applyToolkitTexts(const QString &code)
{
    static std::unique_ptr<QTranslator> installed; // in the application while set
    if (!QCoreApplication::instance())
        return;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/assets/translations/qt_%1.qm").arg(code)))
        return;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
}

} // namespace

bool Localization::load(const QString &code)
{
    mirevoInitResources();
    QFile f(QStringLiteral(":/assets/translations/%1.json").arg(code));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    auto doc = parseJson(f.readAll());
    if (!doc || !doc->is_object())
        return false;
    m_doc = std::move(*doc);
    m_language = code;
    applyToolkitTexts(code);
    return true;
}



void Localization::loadFromJson(const QString &language, const Json &doc)
{
    m_doc = doc.is_object() ? doc : Json::object();
    const bool changed = language != m_language;
    m_language = language;
    if (changed)
        emit languageChanged(language);
}

const Json *Localization::lookup(const Json &doc, const QString &key)
{
    const Json *node = &doc;
    bool ok = true;
    for (const QString &part : key.split(u'.')) {
        if (!node->is_object()) {
            ok = false;
            break;
        }
        auto it = node->find(part.toStdString());
        if (it == node->end()) {
            ok = false;
            break;
        }
        node = &*it;
    }
    if (ok)
        return node;
    const int dot = key.indexOf(u'.');
    if (dot > 0) {
        auto area = doc.find(key.left(dot).toStdString());
        if (area != doc.end() && area->is_object()) {
            auto it = area->find(key.mid(dot + 1).toStdString());
            if (it != area->end())
                return &*it;
        }
    }
    if (!doc.is_object())
        return nullptr;
    auto it = doc.find(key.toStdString());
    return it == doc.end() ? nullptr : &*it;
}

bool Localization::has(const QString &key) const
{
    const Json *n = find(key);
    return n && (n->is_string() || n->is_object());
}

QString Localization::applyArgs(QString text, const TextArgs &args)
{
    if (args.isEmpty())
        return text;
    // One pass over the template: a value that itself holds "{name}" (a customer's name,
    // a server message) is inserted as it is and never expanded again.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        auto arg = args.constFind(m.captured(1));
        if (arg == args.cend())
            continue;
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += *arg;
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString Localization::text(const QString &key, const TextArgs &args) const
{
    const Json *n = find(key);
    if (!n || !n->is_string())
        return key; // a missing key shows as itself, which a tester spots at once
    return applyArgs(QString::fromStdString(n->get<std::string>()), args);
}

QString Localization::pluralCategory(const QString &language, double count)
{
    const double n = std::fabs(count);
    const bool whole = std::trunc(n) == n;
    if (language == u"lt") {
        if (!whole)
            return QStringLiteral("many");
        const auto i = static_cast<long long>(n);
        const int mod10 = int(i % 10);
        const int mod100 = int(i % 100);
        const bool teen = mod100 >= 11 && mod100 <= 19;
        if (mod10 == 1 && !teen)
            return QStringLiteral("one");
        if (mod10 >= 2 && mod10 <= 9 && !teen)
            return QStringLiteral("few");
        return QStringLiteral("other");
    }
    return (whole && n == 1) ? QStringLiteral("one") : QStringLiteral("other");
}

QString Localization::plural(const QString &key, double count, const TextArgs &args) const
{
    const Json *n = find(key);
    if (!n)
        return key;
    TextArgs all = args;
    const bool whole = std::trunc(count) == count;
    // Whole counts plain ("1000 taškų"); a fraction with the language's decimal sign.
    const QLocale numbers(m_language == u"lt" ? QLocale::Lithuanian : QLocale::English);
    const QString countText = whole ? QString::number(static_cast<long long>(count))
                                    : numbers.toString(count, 'g', QLocale::FloatingPointShortest);
    if (!all.contains(QStringLiteral("count")))
        all.insert(QStringLiteral("count"), countText);
    if (n->is_string())
        return applyArgs(QString::fromStdString(n->get<std::string>()).replace(QStringLiteral("{}"), countText), all);
    if (!n->is_object())
        return key;
    auto pick = [&](const char *form) -> std::optional<QString> {
        auto it = n->find(form);
        if (it != n->end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
        return std::nullopt;
    };
    std::optional<QString> form;
    if (count == 0)
        form = pick("zero");
    if (!form)
        form = pick(pluralCategory(m_language, count).toLatin1().constData());
    if (!form)
        form = pick("other");
    if (!form)
        form = pick("many");
    if (!form)
        return key;
    return applyArgs(form->replace(QStringLiteral("{}"), countText), all);
}

} // namespace mirevo
