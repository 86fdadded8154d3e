/*
 * Builds the language settings page: a header, the list of available languages and an information
 * block, inside a scroll area that fades in once. rebuild() replaces the whole body whenever the
 * language or the theme changes and when a change starts or ends, and gives keyboard focus back to
 * the same language row through its "code" property. Tapping a language that is not current, while
 * no change runs, schedules _changeLanguage, a coroutine that sets m_changing, rebuilds to show a
 * spinner and disable the other rows, awaits the changeLanguage option and reports the outcome
 * through the notification provider. Missing options fall back to NotificationProvider::instance()
 * and I18nService::changeLanguage.
 */
#include "features/settings/screens/language_screen.h"

#include "core/navigation/app_router.h"
#include "core/providers/notification_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/flags.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace mirevo {

namespace {


// A word-wrapped plain-text label, always vertically centred; the style is applied once, and theme
// changes are met by rebuild() building new labels.
QLabel *plain(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setWordWrap(true);
    style.applyTo(l);
    return l;
}

// A rounded panel of radius 12 filled with one colour, with a 1-pixel border only when one is
// given.
class Box : public QWidget
{
public:
    Box(QColor fill, std::optional<QColor> border)
        : m_fill(fill)
        , m_border(border)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-pixel border stroke inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, m_fill);
        if (m_border) {
            p.setPen(QPen(*m_border, 1));
            p.drawPath(path);
        }
    }

private:
    QColor m_fill;
    std::optional<QColor> m_border;
};

// The flag tile: 40 by 30, rounded 4, with a border in the flag's own colour.
class FlagTile : public QWidget
{
public:
    explicit FlagTile(const QString &code)
        : m_code(code)
    {
        setFixedSize(40, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor border = AppColors::cardBorder();
        // Codes "lt" and "en" get their own border colours; any other code gets the card border
        // and a generic language icon instead of a flag.
        if (m_code == u"lt")
            border = AppColors::flagBorderLt();
        else if (m_code == u"en")
            border = AppColors::flagBorderEn();
        QPainterPath path;
        path.addRoundedRect(tile, 4, 4);
        p.fillPath(path, AppColors::surface());
        // The flag is drawn in the tile inset by 8 and 6, about 23 by 17 inside the 39 by 29 tile;
        // the icon's inset of 10 and 5 leaves a square of about 19 by 19.
        if (m_code == u"lt" || m_code == u"en")
            flags::paint(p, tile.adjusted(8, 6, -8, -6), m_code);
        else
            MaterialIcon::paint(&p, tile.adjusted(10, 5, -10, -5), QStringLiteral("language"), AppColors::grayText());
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }

private:
    QString m_code;
};

// One language: the row is a tap target only when it may be chosen.
class LanguageRow : public QAbstractButton
{
public:
    LanguageRow(bool current, bool last)
        : m_current(current)
        , m_last(last)
    {
        setObjectName(QStringLiteral("languageOption"));
        // The row acts as a plain push button and keeps no checked state; the current language is
        // shown by m_current instead.
        setCheckable(false);
        // Chosen from the keyboard too, with the focus ring over the row.
        wt::keyboardReachable(this, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The current row is filled with the light primary colour; when it is also the last row
        // its bottom corners are rounded so the fill follows the rounded end of the list.
        if (m_current) {
            QPainterPath path;
            const QRectF r = QRectF(rect());
            if (m_last) {
                // The last row's bottom corners are rounded by 16.
                constexpr qreal kCorner = 16;
                path.moveTo(r.topLeft());
                path.lineTo(r.topRight());
                path.lineTo(r.right(), r.bottom() - kCorner);
                // Each quadratic curve uses the rectangle's corner as its control point, turning
                // 16 pixels before the corner on each side.
                path.quadTo(r.bottomRight(), QPointF(r.right() - kCorner, r.bottom()));
                path.lineTo(r.left() + kCorner, r.bottom());
                path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - kCorner));
                path.closeSubpath();
            } else {
                path.addRect(r);
            }
            p.fillPath(path, AppColors::lightPrimary());
        } else if (underMouse() && isEnabled()) {
            QColor hover = AppColors::ink();
            hover.setAlphaF(0.04);
            p.fillRect(rect(), hover);
        }
    }

private:
    bool m_current;
    bool m_last;
};

} // namespace

LanguageScreen::LanguageScreen(LanguageScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("languageScreen"));
    // Missing options fall back to the run's notification provider and to the language service's
    // own change function.
    if (!m_options.notifications)
        m_options.notifications = &NotificationProvider::instance();
    if (!m_options.changeLanguage)
        m_options.changeLanguage = &I18nService::changeLanguage;
    // Read once here; afterwards m_current changes only when _changeLanguage succeeds.
    m_current = I18nService::getCurrentLanguageCode();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new UnifiedAppBar(t(QStringLiteral("language.title")));
    m_appBar->setObjectName(QStringLiteral("languageAppBar"));
    // Back: to the page below when there is one, else to the page this one replaced.
    m_appBar->setCanGoBack(true);
    connect(m_appBar, &UnifiedAppBar::backRequested, this, [this] {
        if (m_options.canGoBack && m_options.canGoBack() && m_options.goBack) {
            m_options.goBack();
            return;
        }
        if (!m_options.navigate)
            return;
        const QString previous = m_options.previousLocation;
        // A previous location that is empty or is itself a language page is not used, so back
        // never lands on this page again; "/settings" is used instead.
        const bool usable = !previous.isEmpty() && !previous.startsWith(QStringLiteral("/settings/language"));
        m_options.navigate(usable ? previous : QStringLiteral("/settings"));
    });
    column->addWidget(m_appBar);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("languageScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // The effect starts fully transparent, so the body is invisible until _setupAnimations starts
    // the fade.
    m_fade = new QGraphicsOpacityEffect(m_scroll);
    m_fade->setOpacity(0.0);
    m_scroll->setGraphicsEffect(m_fade);

    // On a language change the title is translated again and the body rebuilt, which also
    // translates every label in it.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        m_appBar->setTitle(t(QStringLiteral("language.title")));
        rebuild();
    });
    wt::followTheme(this, [this] { rebuild(); });
    // rebuild() runs before _setupAnimations so the first body exists when the fade starts.
    rebuild();
    _setupAnimations();
}

LanguageScreen::~LanguageScreen()
{
    // Stopped here so the running animation no longer changes the opacity effect while the screen
    // is torn down.
    if (_fadeAnimation)
        _fadeAnimation->stop();
}

void LanguageScreen::_setupAnimations()
{
    // Fades the body from 0 to 1 over kFadeMs, easing out; the animation is parented to the
    // screen.
    _fadeAnimation = new QPropertyAnimation(m_fade, "opacity", this);
    _fadeAnimation->setDuration(kFadeMs);
    _fadeAnimation->setStartValue(0.0);
    _fadeAnimation->setEndValue(1.0);
    _fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    _fadeAnimation->start();
}

double LanguageScreen::bodyOpacity() const
{
    // Between 0 and 1 while the fade runs, 1 once it has ended.
    return m_fade->opacity();
}

void LanguageScreen::rebuild()
{
    // The rows are built anew (a change of language, of theme, a change under way): the row
    // that had the keys gets them again, or once it can take them (not while a change runs).
    QWidget *focus = QApplication::focusWidget();
    // The focused row's code is recorded only when focus is on a language row inside the current
    // body; otherwise any code kept from an earlier rebuild stays.
    if (m_scroll->widget() && focus && m_scroll->widget()->isAncestorOf(focus) && focus->objectName() == u"languageOption")
        m_focusCode = focus->property("code").toString();
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 16, 16, 16);
    auto *col = new QWidget;
    col->setMaximumWidth(640);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(_buildHeader());
    v->addSpacing(32);
    v->addWidget(_buildAvailableLanguagesSection());
    v->addSpacing(32);
    v->addWidget(_buildLanguageInfoSection());
    v->addSpacing(48);
    v->addStretch(1);
    row->addStretch(0);
    row->addWidget(col, 1);
    row->addStretch(0);
    // takeWidget detaches the old body so setWidget does not delete it at once; it is hidden and
    // deleted once control returns to the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(body);
    // An enabled row takes focus and the code is cleared; a disabled row (during a change) leaves
    // the code kept. Example: the "en" row has focus and is pressed; the rebuild at the start
    // finds it disabled and the page takes focus; the rebuild at the end finds it enabled as the
    // current row, focuses it and clears the code.
    if (!m_focusCode.isEmpty()) {
        for (QWidget *row : body->findChildren<QWidget *>(QStringLiteral("languageOption"))) {
            if (row->property("code").toString() != m_focusCode)
                continue;
            if (row->isEnabled()) {
                row->setFocus(Qt::TabFocusReason);
                m_focusCode.clear();
            } else {
                setFocus(Qt::OtherFocusReason); // the page holds the keys meanwhile
            }
        }
    }
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

QWidget *LanguageScreen::_buildHeader()
{
    auto *box = new Box(AppColors::lightPrimary(), std::nullopt);
    box->setObjectName(QStringLiteral("languageHeader"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("language"), 48, AppColors::primaryFixed()));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    v->addWidget(plain(t(QStringLiteral("language.selectLanguage")),
                       AppTextStyles::heading4().withWeight(600).withColor(AppColors::primaryFixed()), Qt::AlignHCenter));
    v->addWidget(plain(QStringLiteral("Choose your preferred language for the app interface"),
                       AppTextStyles::body2().withColor(AppColors::textBody()), Qt::AlignHCenter));
    return box;
}

QWidget *LanguageScreen::_buildAvailableLanguagesSection()
{
    auto *section = new QWidget;
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(plain(t(QStringLiteral("language.availableLanguages")),
                       AppTextStyles::blockTitle().withColor(AppColors::ink())));
    auto *box = new Box(AppColors::surface(), AppColors::cardBorder());
    box->setObjectName(QStringLiteral("languageList"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    const QList<LanguageEntry> languages = I18nService::getAvailableLanguages();
    for (int i = 0; i < languages.size(); ++i) {
        // A 1-pixel divider goes between rows, none before the first; only the final row is built
        // with last set, for its rounded fill.
        if (i > 0) {
            auto *line = new QWidget;
            line->setFixedHeight(1);
            wt::fillBackground(line, AppColors::cardBorder());
            rows->addWidget(line);
        }
        rows->addWidget(_buildLanguageOption(languages[i], i == languages.size() - 1));
    }
    v->addWidget(box);
    return section;
}

QWidget *LanguageScreen::_buildLanguageOption(const LanguageEntry &language, bool last)
{
    // Compared with m_current, which holds the code the last change returned from
    // _validateAndGetLocale.
    const bool current = language.code == m_current;
    auto *row = new LanguageRow(current, last);
    row->setProperty("code", language.code);
    row->setProperty("current", current);
    // Non-current rows are tappable only while no change runs; during a change they are disabled
    // and take no clicks.
    const bool tappable = !m_changing && !current;
    row->setEnabled(tappable || current); // the current row keeps its colours
    if (tappable) {
        row->setCursor(Qt::PointingHandCursor);
        const QString code = language.code;
        connect(row, &QAbstractButton::clicked, this, [this, code] {
            // After the click: the change rebuilds the rows.
            QTimer::singleShot(0, this, [this, code] { _changeLanguage(code); });
        });
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(16);
    h->addWidget(_buildFlag(language.code), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QColor accent = AppColors::primaryFixed();
    QLabel *native = plain(language.nativeName, current ? AppTextStyles::heading6().withWeight(600).withColor(accent)
                                                        : AppTextStyles::heading6().withColor(AppColors::ink()));
    native->setObjectName(QStringLiteral("nativeName"));
    native->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(native);
    // The translated name is shown only when it differs from the native one, so a language is
    // never named twice.
    if (language.name != language.nativeName) {
        QLabel *name = plain(language.name, AppTextStyles::caption().withColor(current ? accent : AppColors::grayText()));
        name->setObjectName(QStringLiteral("translatedName"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
    }
    QLabel *code = plain(language.code.toUpper(), AppTextStyles::caption().withWeight(500).withColor(
                                                      current ? accent : AppColors::grayText().lighter(130)));
    code->setObjectName(QStringLiteral("languageCode"));
    code->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(code);
    h->addLayout(texts, 1);

    QWidget *end = nullptr;
    // The end of the row shows a spinner on the current row while a change runs, a chevron on each
    // other row, and a check mark on the current row otherwise.
    if (current && m_changing) {
        end = new BusySpinner(20, AppColors::primaryFixed());
        end->setObjectName(QStringLiteral("languageSpinner"));
    } else if (!current) {
        auto *arrow = new QLabel;
        arrow->setPixmap(MaterialIcon::pixmap(QStringLiteral("chevron_right"), 22, AppColors::grayText()));
        end = arrow;
    } else {
        auto *check = new QLabel;
        check->setObjectName(QStringLiteral("languageCheck"));
        // The check mark is a 24-pixel primary circle with a white 16-pixel check centred in it,
        // painted into a transparent pixmap; the painter is scoped so it ends before the pixmap is
        // used.
        QPixmap mark(24, 24);
        mark.fill(Qt::transparent);
        {
            QPainter p(&mark);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::primaryFixed());
            p.drawEllipse(QRectF(0, 0, 24, 24));
            MaterialIcon::paint(&p, QRectF(4, 4, 16, 16), QStringLiteral("check"), AppColors::white());
        }
        check->setPixmap(mark);
        end = check;
    }
    // The end widget and the labels pass mouse events through, so a click anywhere on the row
    // reaches the row itself.
    end->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(end, 0, Qt::AlignVCenter);
    return row;
}

QWidget *LanguageScreen::_buildLanguageInfoSection()
{
    auto *box = new Box(AppColors::lightPrimary(), std::nullopt);
    box->setObjectName(QStringLiteral("languageInfo"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(16);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("info_outline"), 20, AppColors::primaryFixed()));
    head->addWidget(icon);
    head->addWidget(plain(QStringLiteral("Language Information"),
                          AppTextStyles::rowTitle().withWeight(600).withColor(AppColors::primaryFixed())),
                    1);
    v->addLayout(head);
    // Fixed English texts, each a title, a line and a note, built in this order.
    const QList<std::array<QString, 3>> items{
        {QStringLiteral("Default Language"), QStringLiteral("Lithuanian (Lietuvių)"),
         QStringLiteral("The app defaults to Lithuanian as the primary language")},
        {QStringLiteral("Automatic Save"), QStringLiteral("Your language preference is saved automatically"),
         QStringLiteral("The app will remember your language choice for future sessions")},
        {QStringLiteral("Interface Update"), QStringLiteral("Interface updates immediately"),
         QStringLiteral("All text in the app will change to your selected language")},
    };
    for (const auto &item : items)
        v->addLayout(_buildInfoItem(item[0], item[1], item[2]));
    return box;
}

QWidget *LanguageScreen::_buildFlag(const QString &code)
{
    return new FlagTile(code);
}

QLayout *LanguageScreen::_buildInfoItem(const QString &title, const QString &line, const QString &note)
{
    auto *item = new QVBoxLayout;
    item->setSpacing(2);
    item->addWidget(plain(title, AppTextStyles::caption().withWeight(600).withColor(AppColors::ink())));
    item->addWidget(plain(line, AppTextStyles::caption().withColor(AppColors::textBody())));
    // The note keeps the caption style's own colour.
    item->addWidget(plain(note, AppTextStyles::caption()));
    return item;
}

QCoro::Task<void> LanguageScreen::_changeLanguage(QString code)
{
    // A call while a change is running returns at once, so only one change runs at a time.
    if (m_changing)
        co_return;
    // QPointer guards let the code after the await check whether the screen or the provider was
    // destroyed meanwhile.
    QPointer<LanguageScreen> self(this);
    QPointer<NotificationProvider> notes = m_options.notifications;
    m_changing = true;
    // The rebuild before the await shows the spinner and disables the other rows while the change
    // runs.
    rebuild();
    try {
        co_await m_options.changeLanguage(code);
        if (self) {
            // m_current takes what _validateAndGetLocale returns for the code, not the raw code,
            // and the check mark follows that value.
            m_current = I18nService::_validateAndGetLocale(code);
            if (notes)
                notes->showSuccess(QStringLiteral("Language changed successfully"));
        }
    } catch (const std::exception &e) {
        if (self && notes) {
            // The language service already names the step that failed; say it once.
            const QString prefix = QStringLiteral("Failed to change language: ");
            const QString cause = QString::fromUtf8(e.what());
            // A message "Failed to change language: timeout" is shown as it is; a bare "timeout"
            // becomes "Failed to change language: timeout".
            notes->showError(cause.startsWith(prefix) ? cause : prefix + cause);
        }
    } catch (...) {
        if (self && notes)
            notes->showError(QStringLiteral("Failed to change language: unknown failure"));
    }
    // Whether the change worked or threw, the flag is cleared and the rows rebuilt, enabling them
    // again; both steps are skipped when the screen is gone.
    if (self) {
        m_changing = false;
        rebuild();
    }
}

void LanguageScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Paints the screen background under the transparent scroll viewport and body.
    p.fillRect(rect(), AppColors::screenBg());
}

} // namespace mirevo
