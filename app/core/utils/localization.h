#pragma once
// Interface texts: keys into translation files (assets/translations/<lang>.json),
// with named arguments ("{name}") and plural forms. One language is loaded at a time;
// there is no merging of the fallback file for missing keys.
#include "core/utils/json.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace mirevo {

using TextArgs = QHash<QString, QString>;

class Localization : public QObject
{
    Q_OBJECT
public:
    static Localization &instance();

    static QStringList supportedLanguages() { return {QStringLiteral("lt"), QStringLiteral("en")}; }

    // Start: the saved "locale" preference when it names lt or en, else lt. Never fails.
    void initialize();
    QString language() const { return m_language; }
    // Loads the language's file, saves it under "locale" and tells every screen.
    void setLanguage(const QString &code);

    bool has(const QString &key) const;
    QString text(const QString &key, const TextArgs &args = {}) const;
    QString plural(const QString &key, double count, const TextArgs &args = {}) const;

    // Plural category of a count in a language: "zero"/"one"/"few"/"many"/"other".
    static QString pluralCategory(const QString &language, double count);

    // Loads a translation document directly (tests).
    void loadFromJson(const QString &language, const Json &doc);

    // Resolves a dotted key in a translation document: nested by area ("auth" ->
    // "loginFailed"), an area holding a dotted key of its own ("pos" -> "points.label"),
    // or a flat dotted key. Null when absent. Shared with the key check of the tests.
    static const Json *lookup(const Json &doc, const QString &key);

signals:
    void languageChanged(const QString &code);

private:
    Localization() = default;
    bool load(const QString &code);
    const Json *find(const QString &key) const { return lookup(m_doc, key); }
    static QString applyArgs(QString text, const TextArgs &args);

    QString m_language = QStringLiteral("lt");
    Json m_doc = Json::object();
};

// Marks a literal key held in a table (for a later t() of a variable), so the check of
// the translation files sees it: {L10nKey("pos.cash"), ...}.
constexpr const char *L10nKey(const char *key) { return key; }

// Short forms used by every screen.
inline QString t(const QString &key, const TextArgs &args = {}) { return Localization::instance().text(key, args); }
inline QString plural(const QString &key, double count, const TextArgs &args = {})
{
    return Localization::instance().plural(key, count, args);
}

} // namespace mirevo
