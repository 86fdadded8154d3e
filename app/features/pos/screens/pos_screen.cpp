#include "features/pos/screens/pos_screen.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/pos_screen_state.h"
#include "features/pos/widgets/customer_header.h"
#include "features/pos/widgets/sheet_pos_dialogs.h"
#include "features/pos/widgets/side_panel_parts.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/top_notification.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mirevo {

namespace {

QLabel *styled(const QString &text, const TextStyle &style, QWidget *parent, const char *name = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    style.applyTo(l);
    l->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(AppColors::css(style.color)));
    return l;
}

void restyle(QLabel *label, const TextStyle &style)
{
    style.applyTo(label);
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(AppColors::css(style.color)));
}

QFrame *card(const char *name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                         .arg(QString::fromLatin1(name), AppColors::css(AppColors::surface()),
                              AppColors::css(AppColors::cardBorder()))
                         .arg(int(AppDimensions::borderRadiusLgAll())));
    return f;
}

QString tillTypeKey(const QString &type)
{
    if (type == u"full")
        return QStringLiteral("pos.till_full");
    if (type == u"games")
        return QStringLiteral("pos.till_games");
    return QStringLiteral("pos.till_simple");
}

} // namespace

Json POSScreen::scanDataFrom(const QVariantMap &map)
{
    if (map.isEmpty())
        return Json::object();
    const std::optional<Json> j = parseJson(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    return j && j->is_object() ? *j : Json::object();
}

POSScreen *POSScreen::create(const QVariantMap &scanData, QString shopId, bool autoOpenCoupon,
                             std::function<void(std::function<void()> reset)> onRegisterReset)
{
    Config config;
    config.scanData = scanDataFrom(scanData);
    config.shopId = std::move(shopId);
    config.autoOpenCoupon = autoOpenCoupon;
    config.onRegisterReset = std::move(onRegisterReset);
    return new POSScreen(std::move(config));
}

POSScreen::POSScreen(Config config, QWidget *parent)
    : QWidget(parent)
    , m_dialogs(std::make_unique<SheetPosDialogs>(this))
{
    setObjectName(QStringLiteral("posScreen"));
    PosScreenState::Config sc;
    sc.scanData = std::move(config.scanData);
    sc.shopId = std::move(config.shopId);
    sc.autoOpenCoupon = config.autoOpenCoupon;
    sc.onRegisterReset = std::move(config.onRegisterReset);
    sc.dialogs = m_dialogs.get();
    m_state = new PosScreenState(std::move(sc), this);

    build();
    connect(m_state, &PosScreenState::changed, this, &POSScreen::refresh);
    connect(m_state, &PosScreenState::topBanner, this, [this](const QString &message, const QColor &color, int ms) {
        TopNotification::show(this, message, color, ms);
    });
    connect(&Localization::instance(), &Localization::languageChanged, this, &POSScreen::refresh);
    m_state->initState();
    // Keys reach the till before any focused widget: scanner bursts, shortcuts, amounts.
    m_dialogs->setAmountKeys([this]() -> HardwareKeys * { return m_keypad ? m_keypad->keys() : nullptr; });
    QPointer<PosScreenState> keyState(m_state);
    m_keyHandler = std::make_unique<AppKeyHandler>([keyState](QKeyEvent *event) {
        return keyState && keyState->_handleKeyEvent(event);
    });
    refresh();
}

POSScreen::~POSScreen()
{
    // The state ends before the widgets it may still report to.
    m_keyHandler.reset();
    m_state->dispose();
}

void POSScreen::build()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppColors::screenBg());
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);

    // Until the till type is known only this shows.
    auto *loadingPage = new QWidget(m_stack);
    auto *lcol = new QVBoxLayout(loadingPage);
    m_loading = styled(t(QStringLiteral("common.loading")), AppTextStyles::body1().withColor(AppColors::grayText()), loadingPage,
                       "posLoading");
    m_loading->setAlignment(Qt::AlignCenter);
    lcol->addWidget(m_loading);
    m_stack->addWidget(loadingPage);

    auto *main = new QWidget(m_stack);
    main->setObjectName(QStringLiteral("posMain"));
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);

    QFrame *amountPanel = card("amountPanel", main);
    auto *acol = new QVBoxLayout(amountPanel);
    acol->setContentsMargins(28, 24, 28, 24);
    acol->setSpacing(6);
    m_title = styled(QString(), AppTextStyles::caption().withWeight(600).withColor(AppColors::primary()), amountPanel, "tillType");
    acol->addWidget(m_title);
    acol->addSpacing(8);
    m_amountCaption = styled(QString(), AppTextStyles::body2().withColor(AppColors::grayText()), amountPanel);
    acol->addWidget(m_amountCaption);
    m_amount = styled(QString(), AppTextStyles::displayBold().withSize(48).withColor(AppColors::ink()), amountPanel, "amountDisplay");
    acol->addWidget(m_amount);
    m_amountNote = styled(QString(), AppTextStyles::body2().withColor(AppColors::grayText()), amountPanel, "amountNote");
    acol->addWidget(m_amountNote);
    acol->addStretch(1);

    CompactKeypad::Config kc;
    QPointer<PosScreenState> state(m_state);
    kc.onDigit = [state](const QString &d) {
        if (state)
            state->_onNumberPressed(d);
    };
    kc.onBackspace = [state] {
        if (state)
            state->_onBackspacePressed();
    };
    kc.onClear = [state] {
        if (state)
            state->_onClearPressed();
    };
    kc.onSubmit = [state] {
        if (state)
            state->_onEnterPressed();
    };
    kc.submitLabel = QStringLiteral("Enter");
    m_keypad = new CompactKeypad(kc, amountPanel);
    m_keypad->setObjectName(QStringLiteral("amountKeypad"));
    m_keypad->setMaximumWidth(380);
    acol->addWidget(m_keypad, 0, Qt::AlignHCenter);
    acol->addStretch(1);
    row->addWidget(amountPanel, 3);

    QFrame *salePanel = card("salePanel", main);
    salePanel->setMinimumWidth(320);
    auto *scol = new QVBoxLayout(salePanel);
    scol->setContentsMargins(20, 20, 20, 20);
    scol->setSpacing(10);
    m_linesTitle = styled(QString(), AppTextStyles::heading6().withColor(AppColors::ink()), salePanel);
    // Who the customer is: the scanning card until one is held.
    m_scanning = new ScanningCard(salePanel);
    connect(m_scanning, &ScanningCard::manualPressed, this, [this] { m_state->_showManualInputBottomSheet(); });
    connect(m_scanning, &ScanningCard::registerPressed, this, [this] { m_state->_showRegisterCustomerSheet(); });
    scol->addWidget(m_scanning);
    m_customer = new CompactClientHeader(*m_state, salePanel);
    scol->addWidget(m_customer);
    m_purchases = new PurchasesHeader(*m_state, salePanel);
    scol->addWidget(m_purchases);
    scol->addSpacing(6);
    scol->addWidget(m_linesTitle);

    auto *scroll = new QScrollArea(salePanel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_lines = new QWidget;
    m_lines->setObjectName(QStringLiteral("linesList"));
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(6);
    scroll->setWidget(m_lines);
    scol->addWidget(scroll, 1);

    auto *divider = new QFrame(salePanel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(AppColors::css(AppColors::cardBorder())));
    scol->addWidget(divider);
    auto *totalRow = new QHBoxLayout;
    m_totalCaption = styled(QString(), AppTextStyles::heading6().withColor(AppColors::ink()), salePanel);
    m_total = styled(QString(), AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), salePanel, "saleTotal");
    totalRow->addWidget(m_totalCaption);
    totalRow->addStretch();
    totalRow->addWidget(m_total);
    scol->addLayout(totalRow);
    m_points = styled(QString(), AppTextStyles::body3().withColor(AppColors::primary()), salePanel, "pointsToReceive");
    scol->addWidget(m_points);
    row->addWidget(salePanel, 2);

    m_stack->addWidget(main);
}

void POSScreen::refresh()
{
    const PosScreenState &s = *m_state;
    m_stack->setCurrentIndex(s._posTypeLoaded ? 1 : 0);
    m_scanning->setVisible(!s._hasCustomerData());
    m_customer->setVisible(s._hasCustomerData());
    m_purchases->setVisible(!s._currentScanData.empty() && !s._isGamesPos());
    m_loading->setText(t(QStringLiteral("common.loading")));
    m_title->setText(t(tillTypeKey(s._posType)).toUpper());
    m_amountCaption->setText(t(QStringLiteral("pos.amount")));
    const QString shown = s._amountController.text.isEmpty() ? money::twoDecimals(0) : s._amountController.text;
    m_amount->setText(QStringLiteral("€") + shown);

    // Under the amount: the discount taking money off it, a new line being typed, or how to start.
    if (s._grossAmount && s._saleDiscount) {
        m_amountNote->setText(s._saleDiscount->label() + QStringLiteral(" · ") + money::format(*s._grossAmount));
        restyle(m_amountNote, AppTextStyles::body2().withWeight(600).withColor(AppColors::error()));
    } else {
        QString note;
        if (s._typingNewLine && !s._lines.isEmpty())
            note = t(QStringLiteral("pos.new_line"));
        else if (s._saleAmount <= 0)
            note = t(QStringLiteral("pos.enter_hint"));
        m_amountNote->setText(note);
        restyle(m_amountNote, AppTextStyles::body2().withColor(AppColors::grayText()));
    }

    m_linesTitle->setText(t(QStringLiteral("pos.lines")));
    m_totalCaption->setText(t(QStringLiteral("pos.total")));
    m_total->setText(money::format(s._saleAmount));
    const auto points = std::int64_t(s._calculatedPoints);
    m_points->setVisible(points > 0);
    m_points->setText(t(QStringLiteral("pos.points_to_receive"), {{QStringLiteral("points"), QString::number(points)}}));
    rebuildLines();
}

QWidget *POSScreen::lineRow(int index, QWidget *parent)
{
    const PurchaseLine &line = m_state->_lines.at(index);
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("line%1").arg(index));
    row->setStyleSheet(QStringLiteral("QFrame#line%1 { background: %2; border-radius: %3px; }")
                           .arg(index)
                           .arg(AppColors::css(AppColors::surfaceMuted()))
                           .arg(int(AppDimensions::borderRadiusSmAll())));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 6, 8);
    h->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(styled(line.part.label(Localization::instance().language()),
                            AppTextStyles::body2().withWeight(600).withColor(AppColors::ink()), row));
    if (line.discount)
        texts->addWidget(styled(line.discount->label() + QStringLiteral(" · ") + money::format(line.gross),
                                AppTextStyles::caption().withColor(AppColors::error()), row));
    h->addLayout(texts, 1);
    h->addWidget(styled(money::format(line.amount), AppTextStyles::body2().withWeight(600).withColor(AppColors::ink()), row));
    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeLine%1").arg(index));
    remove->setToolTip(t(QStringLiteral("pos.remove_line")));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setIcon(MaterialIcon::icon(QStringLiteral("close"), AppColors::grayText()));
    remove->setIconSize(QSize(18, 18));
    QPointer<PosScreenState> state(m_state);
    connect(remove, &QToolButton::clicked, this, [state, index] {
        if (state)
            state->_removeAmountLine(index);
    });
    h->addWidget(remove);
    return row;
}

void POSScreen::rebuildLines()
{
    while (QLayoutItem *item = m_linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_state->_lines.isEmpty()) {
        auto *empty = styled(t(QStringLiteral("pos.no_lines")), AppTextStyles::body2().withColor(AppColors::grayText()), m_lines,
                             "noLines");
        m_linesLayout->addWidget(empty);
    } else {
        for (int i = 0; i < m_state->_lines.size(); ++i)
            m_linesLayout->addWidget(lineRow(i, m_lines));
    }
    m_linesLayout->addStretch();
}

void POSScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (QWidget *w = window())
        m_state->setWindowWidth(w->width());
}


} // namespace mirevo
