/*
 * Reads, normalises, masks and validates phone numbers typed or pasted into a phone field. A
 * built-in country list serves at once; when the phone number library module is built in,
 * ensureReady() loads its fuller list once on a worker thread into the shared LoadState, and each
 * controller then swaps its country for the loaded entry with the same code. PhoneNumberController
 * keeps the text, cursor and country; setValue() runs normalize(), which picks a country from a
 * dial code and lays the digits into that country's mask. validate() checks the number with the
 * library, or with a basic E.164 rule when the library did not load.
 */
#include "core/utils/phone_utils.h"

#include "core/utils/localization.h"
#include "core/utils/log.h"

#include <QCoroSignal>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

#ifdef MIREVO_HAVE_PHONENUMBER
#include "core/utils/app_module.h"
#include "core/utils/phone_module.h"
#endif

namespace mirevo {

namespace {

// Keeps only ASCII 0-9; "+", spaces, dashes and digits of other scripts are dropped.
QString _digits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

// Mask and example default to empty, so nationalLength() is 0 for such a country and _mask() just
// returns its digits unformatted.
PhoneCountry builtIn(const char *iso, const char *dial, const char *mask = "", const char *example = "")
{
    return PhoneCountry{QString::fromLatin1(iso), QString::fromLatin1(dial), std::nullopt, QString::fromLatin1(mask),
                        QString::fromLatin1(example)};
}

// Only LT has a mask. LT is first, which the constructor relies on when the current list has no
// LT.
QList<PhoneCountry> makeBuiltIn()
{
    return {builtIn("LT", "370", "000 00000", "612 34567"),
            builtIn("LV", "371"),
            builtIn("EE", "372"),
            builtIn("PL", "48"),
            builtIn("UA", "380"),
            builtIn("DE", "49"),
            builtIn("GB", "44"),
            builtIn("IE", "353"),
            builtIn("NO", "47"),
            builtIn("SE", "46"),
            builtIn("FI", "358"),
            builtIn("US", "1")};
}

// Where several countries share a dialling code, the one a bare prefix most likely means.
QString preferredFor(const QString &dial)
{
    // A code missing here gives an empty string, which matches no country, so _matchDialCode takes
    // the first candidate.
    static const QHash<QString, QString> preferred = {
        {QStringLiteral("1"), QStringLiteral("US")},   {QStringLiteral("7"), QStringLiteral("RU")},
        {QStringLiteral("44"), QStringLiteral("GB")},  {QStringLiteral("47"), QStringLiteral("NO")},
        {QStringLiteral("358"), QStringLiteral("FI")}, {QStringLiteral("61"), QStringLiteral("AU")},
        {QStringLiteral("39"), QStringLiteral("IT")}};
    return preferred.value(dial);
}

bool startsWithZeroOrEight(const QString &digits)
{
    return !digits.isEmpty() && (digits.front() == u'0' || digits.front() == u'8');
}

// With a leading "+" the digits count as already international. Otherwise one leading trunk zero
// is dropped and the country's code prefixed: LT text "612 34567" gives "+37061234567".
QString rawE164For(const QString &text, const PhoneCountry &country)
{
    QString digits = _digits(text);
    if (text.startsWith(u'+'))
        return QStringLiteral("+") + digits;
    // Italian numbers keep their leading zero after the country code.
    if (country.iso != u"IT" && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return QStringLiteral("+") + country.dial + digits;
}

// The shared loading of the library's countries: one per run (tests may reset it).
class LoadNotifier : public QObject
{
    Q_OBJECT
signals:
    void finished(bool loaded);
};

// The phase moves idle, then loading, then done, or straight from idle to done when the library is
// not used. generation tags each load so that late results of an older one are ignored, and result
// tells whether a loaded list was adopted.
struct LoadState
{
    enum class Phase { idle, loading, done };
    Phase phase = Phase::idle;
    bool result = false;
    int generation = 0;
    bool useLibrary = true;
    // Starts as the built-in list and is replaced only by a non-empty loaded list.
    QList<PhoneCountry> _countries = makeBuiltIn(); // the current list
    LoadNotifier *notifier = nullptr;
};

LoadState &loadState()
{
    static LoadState state;
    if (!state.notifier)
        state.notifier = new LoadNotifier; // lives for the run
    return state;
}

// Both the worker's finish and the five-second timer call this; the first to arrive for the
// current generation while loading wins, and the later one finds the phase done and returns. An
// empty list, from a missing module, a throw or the timeout, keeps the built-in list and reports
// false.
void completeLoad(int generation, const QList<PhoneCountry> &list)
{
    LoadState &s = loadState();
    if (s.generation != generation || s.phase != LoadState::Phase::loading)
        return;
    s.phase = LoadState::Phase::done;
    s.result = !list.isEmpty();
    if (s.result)
        s._countries = list;
    emit s.notifier->finished(s.result);
}

#ifdef MIREVO_HAVE_PHONENUMBER
const phone_module::Table *library() { return appModule<phone_module::Table>(phone_module::kName); }

// When the module cannot be loaded there is no E.164 form, which validate() treats as an invalid
// number.
std::optional<QString> libraryE164(const QString &number, const QString &iso)
{
    const auto *m = library();
    return m ? m->e164(number, iso) : std::nullopt;
}
#endif

// Without the library, not built in or switched off by resetForTesting, the load ends at once as a
// failure, so ensureReady() answers false without waiting.
void startLoad()
{
    LoadState &s = loadState();
#ifdef MIREVO_HAVE_PHONENUMBER
    if (s.useLibrary) {
        s.phase = LoadState::Phase::loading;
        // Each start takes a new generation; completeLoad drops anything tagged with an older one.
        const int generation = ++s.generation;
        // Shared between the worker and the completion lambda, so the list outlives whichever of
        // them ends first.
        auto result = std::make_shared<QList<PhoneCountry>>();
        // Off the UI thread: the metadata load must not stall the first frames.
        QThread *worker = QThread::create([result] {
            try {
                const auto *m = library();
                *result = m ? m->countries() : QList<PhoneCountry>();
            } catch (...) {
                logCaught(lcApp, "the phone number library could not be loaded; the built-in list is used");
                result->clear();
            }
        });
        // The notifier is the context object, so the lambda runs on the notifier's thread rather
        // than the worker's, and the list swap and the finished signal happen there.
        QObject::connect(worker, &QThread::finished, s.notifier, [generation, result] { completeLoad(generation, *result); });
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        // Give up after five seconds; the built-in list stays.
        QTimer::singleShot(5000, s.notifier, [generation] { completeLoad(generation, {}); });
        worker->start();
        return;
    }
#endif
    s.phase = LoadState::Phase::done;
    s.result = false;
}

// Started unawaited from the constructor; the QPointer lets it notice a controller deleted while
// it waited. setCountry() renormalises the text with the loaded entry's mask.
QCoro::Task<void> adoptLoadedCountry(QPointer<PhoneNumberController> controller)
{
    auto ready = PhoneNumberController::ensureReady();
    const bool loaded = co_await ready;
    if (!loaded || !controller || controller->isDisposed())
        co_return;
    // Same iso from the loaded list (with its mask), then the text again for it.
    const auto loadedCountry = PhoneNumberController::countryByIso(controller->country().iso);
    // When the loaded list lacks the code, the current country is set again, which still
    // renormalises and emits changed.
    controller->setCountry(loadedCountry.value_or(controller->country()));
}

} // namespace

QString PhoneCountry::flag() const
{
    if (iso.size() != 2)
        return {};
    QString out;
    for (const QChar c : iso.toUpper()) {
        // 127397 is the distance from 'A' (65) to U+1F1E6, the regional indicator for A; two such
        // symbols render as a flag: "LT" gives U+1F1F1 U+1F1F9.
        const char32_t cp = char32_t(c.unicode()) + 127397;
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

int PhoneCountry::nationalLength() const
{
    // Counts the digit slots of the mask: "000 00000" gives 8, and an empty mask gives 0.
    return int(mask.count(u'0'));
}

namespace phone_number_field {

// Letters rule a phone out, and 8 to 15 digits are required. A "+" or any digit count but nine
// means a phone; nine bare digits are a phone only when not written as ddd-ddd-ddd and starting
// with 06 or 86, so "861234567" is one and "123-456-789" is not.
bool looksLikePhone(const QString &text)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    static const QRegularExpression groupsOfThree(QStringLiteral("^\\d{3}-\\d{3}-\\d{3}$"));
    const QString trimmed = text.trimmed();
    const QString digits = _digits(trimmed);
    if (trimmed.contains(letter))
        return false;
    if (digits.size() < 8 || digits.size() > 15)
        return false;
    if (trimmed.contains(u'+') || digits.size() != 9)
        return true;
    // Nine bare digits: a card code unless it reads as a local mobile number.
    if (groupsOfThree.match(trimmed).hasMatch())
        return false;
    return digits.startsWith(QLatin1String("06")) || digits.startsWith(QLatin1String("86"));
}

} // namespace phone_number_field

PhoneNumberController::PhoneNumberController(const QString &initialText, QObject *parent)
    : QObject(parent)
{
    // LT from the current list, else the first built-in entry.
    m_country = countryByIso(QStringLiteral("LT")).value_or(makeBuiltIn().front());
    if (!initialText.isEmpty())
        setValue(initialText);
    adoptLoadedCountry(QPointer<PhoneNumberController>(this));
}

PhoneNumberController::~PhoneNumberController()
{
    _disposed = true;
}

// Pending coroutines check the flag and leave the controller alone; every connection to changed is
// cut as well.
void PhoneNumberController::dispose()
{
    _disposed = true;
    disconnect(this, &PhoneNumberController::changed, nullptr, nullptr);
}

void PhoneNumberController::setValue(const QString &text, int cursor)
{
    // A negative cursor means the end; a larger one is clamped to the text length.
    const int at = cursor < 0 ? int(text.size()) : std::min(cursor, int(text.size()));
    if (text == m_text) {
        m_cursor = at; // only the cursor moved
        return;
    }
    // Two or more new digits at once: a paste or autofill, read loosely.
    const bool loose = _digits(text).size() >= _digits(m_text).size() + 2;
    auto [country, normalized] = normalize(text, m_country, loose);
    m_country = country;
    // Any edit drops the last validation, so e164() falls back to the raw form until validate()
    // runs again.
    _validatedE164.reset();
    // When normalisation rewrote the text, the old cursor position no longer maps onto it, so the
    // cursor goes to the end.
    if (normalized != text) {
        m_text = normalized;
        m_cursor = int(normalized.size());
    } else {
        m_text = text;
        m_cursor = at;
    }
    // Always tell: a change undone by normalisation (a typed letter) must redraw too.
    emit changed();
}

void PhoneNumberController::setCountry(const PhoneCountry &country)
{
    m_country = country;
    _renormalize();
}

// Runs non-loose, so changing only the country never rereads a long bare number as international.
void PhoneNumberController::_renormalize()
{
    _validatedE164.reset();
    auto [country, normalized] = normalize(m_text, m_country, false);
    m_country = country;
    m_text = normalized;
    m_cursor = int(normalized.size());
    emit changed();
}

// Always appends at the end, whatever the cursor position.
QString PhoneNumberController::typeKey(const QString &character)
{
    setValue(m_text + character);
    return m_text;
}

// Backspace on "612 3" leaves "612 ", whose trailing separator normalize() removes, giving "612".
void PhoneNumberController::backspace()
{
    if (!m_text.isEmpty())
        setValue(m_text.chopped(1));
}

void PhoneNumberController::clear()
{
    setValue(QString());
}

QString PhoneNumberController::_rawE164() const
{
    return rawE164For(m_text, m_country);
}

// The validated form when validate() succeeded for the current text, else the raw form built from
// the text and country, else empty when there are no digits.
QString PhoneNumberController::e164() const
{
    if (_validatedE164)
        return *_validatedE164;
    if (!_digits(m_text).isEmpty())
        return _rawE164();
    return {};
}

// Answers none when valid and the translated error text otherwise. Text and country are copied
// before the wait because the field may change meanwhile, and the result is stored only if the
// text is still the one checked.
QCoro::Task<std::optional<QString>> PhoneNumberController::validate()
{
    QPointer<PhoneNumberController> self(this);
    _validatedE164.reset();
    const QString text = m_text;
    const PhoneCountry country = m_country;
    const QString digits = _digits(text);
    if (digits.isEmpty())
        co_return t(QStringLiteral("scan.phoneRequired"));

    auto ready = ensureReady();
    const bool loaded = co_await ready;
    std::optional<QString> value;
#ifdef MIREVO_HAVE_PHONENUMBER
    if (loaded)
        value = libraryE164(text.startsWith(u'+') ? QStringLiteral("+") + digits : digits, country.iso);
#endif
    // Without the library, the raw form from rawE164For must pass isBasicValid.
    if (!loaded) {
        const QString raw = rawE164For(text, country);
        if (isBasicValid(raw))
            value = raw;
    }
    // A number typed meanwhile is not the one that was checked.
    if (self && !self->_disposed && self->m_text == text)
        self->_validatedE164 = value;
    if (value)
        co_return std::nullopt;
    co_return t(QStringLiteral("scan.phoneInvalid"));
}

// E.164: "+", a non-zero first digit, and 8 to 15 digits in all. A "+370" number must be exactly
// 12 characters, i.e. eight national digits, as in "+37061234567".
bool PhoneNumberController::isBasicValid(const QString &text)
{
    static const QRegularExpression e164(QStringLiteral("^\\+[1-9]\\d{7,14}$"));
    if (text.startsWith(QLatin1String("+370")))
        return text.size() == 12 && e164.match(text).hasMatch();
    return e164.match(text).hasMatch();
}

// Tries prefixes of 1, 2 and 3 digits, shortest first, so the first length that any country uses
// decides. The current country keeps its own code; among several countries sharing a code,
// preferredFor's choice wins, else the first in the list. E.g. "4478...": "4" matches none, and
// "44" gives GB.
std::optional<PhoneCountry> PhoneNumberController::_matchDialCode(const QString &digits, const PhoneCountry &current)
{
    const QList<PhoneCountry> &list = countries();
    for (int length = 1; length <= 3 && length <= digits.size(); ++length) {
        const QString prefix = digits.left(length);
        if (current.dial == prefix)
            return current;
        QList<PhoneCountry> candidates;
        for (const PhoneCountry &c : list)
            if (c.dial == prefix)
                candidates.append(c);
        if (candidates.isEmpty())
            continue;
        const QString preferred = preferredFor(prefix);
        for (const PhoneCountry &c : candidates)
            if (c.iso == preferred)
                return c;
        return candidates.front();
    }
    return std::nullopt;
}

// Caps the digits so that dial code plus national part is at most 15, E.164's limit: at most 12
// national digits for LT. Digits fill the mask's '0' slots, other mask characters are copied, and
// digits beyond the mask are appended unformatted.
QString PhoneNumberController::_mask(const QString &digits, const PhoneCountry &country)
{
    const QString kept = digits.left(std::max(0, 15 - int(country.dial.size())));
    QString out;
    int next = 0;
    for (const QChar m : country.mask) {
        if (next >= kept.size())
            break; // never end on a separator
        if (m == u'0')
            out.append(kept.at(next++));
        else
            out.append(m);
    }
    out.append(kept.mid(next));
    return out;
}

std::pair<PhoneCountry, QString> PhoneNumberController::normalize(const QString &raw, const PhoneCountry &country,
                                                                   bool loose)
{
    // Drops whatever comes before the first digit or "+", so a pasted "Tel.: +370..." keeps its
    // plus.
    static const QRegularExpression leadingJunk(QStringLiteral("^[^\\d+]+"));
    QString rest = raw;
    rest.remove(leadingJunk);
    QString digits = _digits(rest);
    bool international = rest.startsWith(u'+');
    // A leading "00" is the international call prefix and counts as "+".
    if (!international && digits.startsWith(QLatin1String("00"))) {
        digits.remove(0, 2);
        international = true;
    }
    // E.g. "37061234567" pasted into an empty LT field: loose, 11 digits, no leading zero and more
    // than 8, so it is read as international; the "370" match gives LT and "612 34567".
    const bool looksInternational = !international && loose && !digits.startsWith(u'0') && digits.size() >= 11
        && digits.size() > country.nationalLength();

    if (international || looksInternational) {
        if (const auto found = _matchDialCode(digits, country)) {
            QString national = digits.mid(found->dial.size());
            // Nine LT national digits starting with 0 or 8 still carry the trunk prefix; dropping
            // it leaves eight.
            if (found->iso == u"LT" && national.size() == 9 && startsWithZeroOrEight(national))
                national.remove(0, 1);
            return {*found, _mask(national, *found)};
        }
        // International with no known code: kept unmasked as "+" and at most 15 digits.
        if (international)
            return {country, QStringLiteral("+") + digits.left(15)};
    }

    // A national number typed with its country code but no plus, e.g. LT "37061234567" (3+8
    // digits), loses the code; only countries with a mask qualify.
    if (country.nationalLength() > 0 && digits.size() == country.dial.size() + country.nationalLength()
        && digits.startsWith(country.dial)) {
        digits.remove(0, country.dial.size());
    } else if (country.iso == u"LT" && digits.size() == 9 && startsWithZeroOrEight(digits)) {
        digits.remove(0, 1);
    }
    return {country, _mask(digits, country)};
}

std::optional<PhoneCountry> PhoneNumberController::countryByIso(const QString &iso)
{
    const QString wanted = iso.toUpper();
    for (const PhoneCountry &c : countries())
        if (c.iso == wanted)
            return c;
    return std::nullopt;
}

const QList<PhoneCountry> &PhoneNumberController::countries()
{
    return loadState()._countries;
}

QList<PhoneCountry> PhoneNumberController::builtInCountries()
{
    return makeBuiltIn();
}

// The first call starts the load. Without the library startLoad ends it synchronously, so the
// second check answers at once; during a load callers wait for the notifier's finished signal.
QCoro::Task<bool> PhoneNumberController::ensureReady()
{
    LoadState &s = loadState();
    if (s.phase == LoadState::Phase::idle)
        startLoad();
    if (s.phase == LoadState::Phase::done)
        co_return s.result;
    auto finished = qCoro(s.notifier, &LoadNotifier::finished);
    const bool loaded = co_await finished;
    co_return loaded;
}

// One "+" is removed, so "+370" finds Lithuania by dial code. A country matches by a substring of
// its name, an exact iso code, or a dial code starting with the query; an empty query returns the
// list unchanged.
QList<PhoneCountry> PhoneNumberController::search(const QList<PhoneCountry> &countries, const QString &query)
{
    QString q = query.trimmed().toLower();
    const qsizetype plus = q.indexOf(u'+');
    if (plus >= 0)
        q.remove(plus, 1);
    if (q.isEmpty())
        return countries;
    QList<PhoneCountry> out;
    for (const PhoneCountry &c : countries) {
        if (c.displayName().toLower().contains(q) || c.iso.toLower() == q || c.dial.startsWith(q))
            out.append(c);
    }
    return out;
}

// Bumping the generation makes completeLoad ignore the running load's worker and timer, and
// emitting finished(false) releases coroutines that awaited that load, since its result would
// never reach them.
void PhoneNumberController::resetForTesting(bool useLibrary)
{
    LoadState &s = loadState();
    const bool wasLoading = s.phase == LoadState::Phase::loading;
    ++s.generation; // a load still running reports into the void
    s.phase = LoadState::Phase::idle;
    s.result = false;
    s.useLibrary = useLibrary;
    s._countries = makeBuiltIn();
    if (wasLoading)
        emit s.notifier->finished(false); // nobody waits for the dropped load
}

bool PhoneNumberController::libraryAvailable()
{
#ifdef MIREVO_HAVE_PHONENUMBER
    return appModuleExists(phone_module::kName);
#else
    return false;
#endif
}

} // namespace mirevo

#include "phone_utils.moc"
