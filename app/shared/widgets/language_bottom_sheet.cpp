/*
 * Builds the language chooser that opens in the adaptive sheet: a header with a close button, a
 * line naming the current language, and one row for each offered language. A click on a row other
 * than the current one starts choose, which awaits the changer and closes the sheet only when the
 * change returns without throwing. The current code is read from Localization once, at
 * construction, so the marked row is the language in force when the sheet opened. show hands the
 * sheet a builder, so each opening gets a new widget holding a copy of the same changer.
 */
#include "shared/widgets/language_bottom_sheet.h"

#include "core/services/i18n_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/flags.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// One selectable row with a flag, the language's name and, when selected, a check icon; it only
// paints and emits clicks, and the sheet decides what a click does.
class OptionRow : public QAbstractButton
{
public:
    OptionRow(const QString &code, const QString &name, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_code(code)
        , m_selected(selected)
    {
        setText(name);
        setFixedHeight(60);
        setCursor(Qt::PointingHandCursor);
        // Up to a till worked without a pointer: Tab reaches it, Enter or Space chooses.
        wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel so the 2 px selected border, centred on the path, stays inside the
        // widget instead of being half clipped at its edges.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            p.setBrush(AppColors::withAlpha(AppColors::primaryFixed(), 0.1));
            p.setPen(QPen(AppColors::primaryFixed(), 2));
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(wt::cardBorder(), 1));
        }
        p.drawRoundedRect(r, AppDimensions::borderRadiusMdAll(), AppDimensions::borderRadiusMdAll());
        // The 30x20 flag sits 16 px in and is centred vertically. The text starts 60 px in and is
        // 110 px narrower than the row, so it ends 50 px before the right edge, just left of the
        // check icon that starts 40 px from it.
        flags::paint(p, QRectF(r.left() + 16, r.center().y() - 10, 30, 20), m_code);
        p.setFont(AppTextStyles::body1().withWeight(m_selected ? 600 : 400).font());
        p.setPen(m_selected ? AppColors::primaryFixed().darker(120) : wt::ink());
        p.drawText(QRectF(r.left() + 60, r.top(), r.width() - 110, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        if (m_selected)
            wt::drawIcon(p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("check_circle"),
                         AppColors::primaryFixed(), 24);
    }

private:
    QString m_code;
    bool m_selected;
};

// The whole switch: texts, the backend paths' language segment and the stored choice.
QCoro::Task<> defaultChange(QString code) { co_await I18nService::changeLanguage(code); }

} // namespace

// Only "lt" and "en" get translated names; any other code is shown upper-cased, so "de" gives
// "DE".
QString LanguageBottomSheet::_getLanguageName(const QString &code)
{
    if (code == QLatin1String("lt"))
        return t(QStringLiteral("language.lithuanian"));
    if (code == QLatin1String("en"))
        return t(QStringLiteral("language.english"));
    return code.toUpper();
}

LanguageBottomSheet::LanguageBottomSheet(Changer changer, QWidget *parent)
    : QWidget(parent)
    , m_changer(changer ? std::move(changer) : Changer(defaultChange))
    , m_current(Localization::instance().language())
{
    setObjectName(QStringLiteral("languageBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    build();
}

void LanguageBottomSheet::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 36, 24, 24);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *icon = wt::iconLabel(QStringLiteral("language"), 24, AppColors::primaryFixed());
    auto *title = wt::textLabel(t(QStringLiteral("language.title")), AppTextStyles::dialogTitle());
    auto *closeButton = new IconButton(QStringLiteral("close"), 24, wt::grayText());
    closeButton->setObjectName(QStringLiteral("languageSheetClose"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    header->addWidget(icon);
    header->addSpacing(8);
    header->addWidget(title, 1);
    header->addWidget(closeButton);
    column->addLayout(header);

    // Uses the code read at construction, so the line does not change while the sheet is open.
    auto *info = wt::textLabel(t(QStringLiteral("language.current")) + QStringLiteral(": ") + _getLanguageName(m_current),
                               AppTextStyles::body2().withColor(AppColors::sheetPanelMutedText()));
    info->setObjectName(QStringLiteral("languageCurrent"));
    column->addWidget(info);

    struct Option
    {
        const char *code;
        const char *nameKey;
    };
    // The offered languages and their order; a code added here also needs a branch in
    // _getLanguageName, or the info line shows it upper-cased.
    const Option options[] = {{"lt", "language.lithuanian"}, {"en", "language.english"}};
    for (const Option &o : options) {
        const QString code = QString::fromLatin1(o.code);
        // A row is drawn selected only when its code matches the language read at construction.
        auto *row = new OptionRow(code, t(QString::fromLatin1(o.nameKey)), code == m_current);
        row->setObjectName(QStringLiteral("languageOption_") + code);
        connect(row, &QAbstractButton::clicked, this, [this, code] {
            if (code == m_current)
                return; // the current language: the sheet stays open
            choose(code);
        });
        column->addWidget(row);
    }
    column->addSpacing(24);
}

QCoro::Task<> LanguageBottomSheet::choose(QString code)
{
    // Taken before the await: the sheet can be closed and deleted while the change runs, and the
    // guard then reads null so no close is attempted on a dead widget.
    QPointer<LanguageBottomSheet> guard(this);
    try {
        // With the default changer this awaits I18nService::changeLanguage; any exception it
        // throws lands in the catch below.
        co_await m_changer(code);
    } catch (...) {
        // A failed switch leaves the chooser open on the old language.
        logCaught(lcUi, "the language could not be changed");
        co_return;
    }
    if (guard)
        AdaptiveSheet::close(guard);
}

void LanguageBottomSheet::paintEvent(QPaintEvent *)
{
    // Own rounded panel for the bottom-sheet form; in the dialog form the card lies behind it.
    paintSheetCard(this, 16, AppColors::sheetPanel(), AppColors::inactive());
}

QCoro::Task<> LanguageBottomSheet::show(QWidget *context, Changer changer)
{
    SheetOptions options;
    // Transparent, so only the card that paintEvent draws shows in the bottom-sheet form.
    options.backgroundColor = AppColors::transparent();
    options.isScrollControlled = true;
    // Named before the await: g++ 12 destroys a capturing lambda built inside one twice.
    auto builder = [changer] { return new LanguageBottomSheet(changer); };
    co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
}

} // namespace mirevo
