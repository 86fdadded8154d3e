#include "shared/widgets/language_bottom_sheet.h"

#include "core/services/i18n_service.h"

#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace mirevo {

// Painted, so the flags look the same where no colour emoji font is installed.
void paintLanguageFlag(QPainter &p, const QRectF &r, const QString &code)
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 3, 3);
    p.setClipPath(clip);
    if (code == u"lt") {
        const double h = r.height() / 3;
        p.fillRect(QRectF(r.left(), r.top(), r.width(), h), QColor(0xFDB913));
        p.fillRect(QRectF(r.left(), r.top() + h, r.width(), h), QColor(0x006A44));
        p.fillRect(QRectF(r.left(), r.top() + 2 * h, r.width(), h), QColor(0xC1272D));
    } else {
        const double h = r.height() / 7;
        p.fillRect(r, Qt::white);
        for (int i = 0; i < 7; i += 2)
            p.fillRect(QRectF(r.left(), r.top() + i * h, r.width(), h), QColor(0xB22234));
        p.fillRect(QRectF(r.left(), r.top(), r.width() * 0.45, h * 4), QColor(0x3C3B6E));
    }
    p.restore();
}

namespace {

QColor green() { return QColor(0x65A949); }

class OptionRow : public QAbstractButton
{
public:
    OptionRow(const QString &flag, const QString &name, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_flag(flag)
        , m_selected(selected)
    {
        setText(name);
        setFixedHeight(60);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    bool selected() const { return m_selected; }
    QString flag() const { return m_flag; }

    void drawFlag(QPainter &p, const QRectF &r) const
    {
        paintLanguageFlag(p, r, m_flag == QStringLiteral("🇱🇹") ? QStringLiteral("lt") : QStringLiteral("en"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            QColor fill = green();
            fill.setAlphaF(0.1);
            p.setBrush(fill);
            p.setPen(QPen(green(), 2));
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(wt::cardBorder(), 1));
        }
        p.drawRoundedRect(r, 12, 12);
        drawFlag(p, QRectF(r.left() + 16, r.center().y() - 10, 30, 20));
        p.setFont(wt::textFont(16, m_selected ? 600 : 400));
        p.setPen(m_selected ? green().darker(120) : wt::ink());
        p.drawText(QRectF(r.left() + 60, r.top(), r.width() - 110, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
        if (m_selected)
            wt::drawIcon(p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("check_circle"),
                         green(), 24);
    }

private:
    QString m_flag;
    bool m_selected;
};

// The whole switch: texts, the backend paths' language segment and the stored choice.
QCoro::Task<> defaultChange(QString code) { co_await I18nService::changeLanguage(code); }

} // namespace

QString LanguageBottomSheet::languageName(const QString &code)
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
    auto *icon = new QLabel(QStringLiteral("language"));
    icon->setFont(wt::iconFont(24));
    icon->setStyleSheet(QStringLiteral("color: #65A949;"));
    auto *title = new QLabel(t(QStringLiteral("language.title")));
    title->setFont(wt::textFont(20, 600));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(wt::ink().name()));
    auto *closeButton = new IconButton(QStringLiteral("close"), 24, wt::grayText());
    closeButton->setObjectName(QStringLiteral("languageSheetClose"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    header->addWidget(icon);
    header->addSpacing(8);
    header->addWidget(title, 1);
    header->addWidget(closeButton);
    column->addLayout(header);

    auto *info = new QLabel(t(QStringLiteral("language.current")) + QStringLiteral(": ") + languageName(m_current));
    info->setObjectName(QStringLiteral("languageCurrent"));
    info->setFont(wt::textFont(14));
    info->setStyleSheet(QStringLiteral("color: %1;").arg(wt::grayText().name()));
    column->addWidget(info);

    struct Option
    {
        const char *code;
        QString flag;
        const char *nameKey;
    };
    const Option options[] = {{"lt", QStringLiteral("🇱🇹"), "language.lithuanian"},
                              {"en", QStringLiteral("🇺🇸"), "language.english"}};
    for (const Option &o : options) {
        const QString code = QString::fromLatin1(o.code);
        auto *row = new OptionRow(o.flag, t(QString::fromLatin1(o.nameKey)), code == m_current);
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
    QPointer<LanguageBottomSheet> guard(this);
    try {
        co_await m_changer(code);
    } catch (...) {
        // A failed switch leaves the chooser open on the old language.
        co_return;
    }
    if (guard)
        AdaptiveSheet::close(guard);
}

void LanguageBottomSheet::paintEvent(QPaintEvent *)
{
    // Own rounded panel for the bottom-sheet form; in the dialog form the card lies behind it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wt::isDark() ? QColor(0x374151) : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    p.setBrush(QColor(0x9CA3AF));
    p.drawRoundedRect(QRectF((width() - 40) / 2.0, 16, 40, 4), 2, 2);
}

QCoro::Task<> LanguageBottomSheet::show(QWidget *context, Changer changer)
{
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    co_await adaptive_sheet::showAdaptiveSheet(context, [changer] { return new LanguageBottomSheet(changer); },
                                               options);
}

} // namespace mirevo
