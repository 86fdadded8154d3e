#pragma once
// Phone numbers as staff type or paste them: the country list (the phone-number library's
// when it is there, else a built-in list of twelve), the national mask, the E.164 form, and
// the test that tells a pasted phone number from a card code. No widgets here, so the till
// and its sheets use the same rules as the phone field.
#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace mirevo {

struct PhoneCountry
{
    QString iso;                 // two-letter region code, upper case
    QString dial;                // dialling code without the plus
    std::optional<QString> name; // the picker shows iso when there is none
    QString mask;                // "0" takes one digit, anything else is copied; empty = plain digits
    QString example;             // national example number (the field's hint); may be empty

    // Regional-indicator pair of the iso code; empty unless iso is two characters.
    QString flag() const;
    // Digits the mask holds (8 for Lithuania).
    int nationalLength() const;
    QString displayName() const { return name.value_or(iso); }

    bool operator==(const PhoneCountry &) const = default;
};

namespace phone_number_field {
// Pasted or typed text that is a phone number rather than a card code: 8 to 15 digits and
// no letters; nine bare digits only when they start with 06 or 86.
bool looksLikePhone(const QString &text);
} // namespace phone_number_field
using phone_number_field::looksLikePhone;

// The text of a phone entry together with its country. The text is kept masked for the
// country on every change; an international prefix switches the country.
class PhoneNumberController : public QObject
{
    Q_OBJECT
public:
    explicit PhoneNumberController(const QString &initialText = {}, QObject *parent = nullptr);
    ~PhoneNumberController() override;

    const QString &text() const { return m_text; }
    int cursorPosition() const { return m_cursor; }
    const PhoneCountry &country() const { return m_country; }

    // Every text change (typing, pasting, code); cursor -1 means the end of the text.
    void setValue(const QString &text, int cursor = -1);
    void setText(const QString &text) { setValue(text, -1); }
    void setCountry(const PhoneCountry &country);

    // The number kept by the last successful validate, else the E.164 form of the digits,
    // else empty text.
    QString e164() const;
    // None when the number is valid, else the translated reason. Never throws.
    QCoro::Task<std::optional<QString>> validate();

    // On-screen keypad input: appends one character; answers the text after the change.
    QString typeKey(const QString &character);
    void backspace();
    void clear();
    // Late results of the loading or a validation no longer touch this controller.
    void dispose();
    bool isDisposed() const { return _disposed; }

    static std::pair<PhoneCountry, QString> normalize(const QString &raw, const PhoneCountry &country,
                                                      bool loose = false);
    static std::optional<PhoneCountry> countryByIso(const QString &iso);
    // The current list: the built-in one until the library's has loaded.
    static const QList<PhoneCountry> &countries();
    static QList<PhoneCountry> builtInCountries();
    // Loads the library's countries once per run; every caller shares the one result.
    static QCoro::Task<bool> ensureReady();
    static bool isBasicValid(const QString &text);
    // The picker's filter: name (or iso) contains, iso equals, or dial starts with the query.
    static QList<PhoneCountry> search(const QList<PhoneCountry> &countries, const QString &query);

    // Tests: drop the loaded list and the shared loading, and say whether the library may
    // be used from now on.
    static void resetForTesting(bool useLibrary);
    static bool libraryAvailable();

signals:
    void changed();

private:
    static std::optional<PhoneCountry> _matchDialCode(const QString &digits, const PhoneCountry &current);
    static QString _mask(const QString &digits, const PhoneCountry &country);
    QString _rawE164() const;
    void _renormalize();

    QString m_text;
    int m_cursor = 0;
    PhoneCountry m_country;
    std::optional<QString> _validatedE164;
    bool _disposed = false;
};

} // namespace mirevo

Q_DECLARE_METATYPE(mirevo::PhoneCountry)
